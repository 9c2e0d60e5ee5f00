// A DLL that an attacker could plant beside the program: the mitigation test
// puts it in the test program's folder and asks Windows to load it by name.
#include <windows.h>

extern "C" __declspec(dllexport) int KvrPlanted() {
  return 42;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
