// A disk whose every flush waits for the medium, as a consumer disk without
// a protected write cache does: loaded into a Linux program (LD_PRELOAD), each
// fsync, fdatasync and sync returns only after KVR_FLUSH_US microseconds more
// (2000 unless set). Each call waits by itself, so flushes made at once wait
// together, as the disk serves them. For scripts/bench.sh --wine-slow-flush.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace {

useconds_t Delay() {
  static const useconds_t delay = [] {
    const char* set = std::getenv("KVR_FLUSH_US");
    return static_cast<useconds_t>(set ? std::strtoul(set, nullptr, 10) : 2000);
  }();
  return delay;
}

template <typename Call>
Call Next(const char* name) {
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  const int result = next(fd);
  usleep(Delay());
  return result;
}

int fdatasync(int fd) {
  static const auto next = Next<int (*)(int)>("fdatasync");
  const int result = next(fd);
  usleep(Delay());
  return result;
}

void sync() {
  static const auto next = Next<void (*)()>("sync");
  next();
  usleep(Delay());
}

}  // extern "C"
