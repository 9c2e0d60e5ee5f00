// Never run: built with the Windows programs' flags so that the PE check can
// see fortification at work even where every copy in the programs is proven
// in bounds at compile time. A copy of unknown length into a fixed buffer is
// what the fortified headers check.
#include <cstring>

int main(int argc, char** argv) {
  char buffer[8];
  const std::size_t length = argc > 1 ? std::strlen(argv[1]) : 0;
  std::memcpy(buffer, argc > 1 ? argv[1] : "", length);
  return buffer[0];
}
