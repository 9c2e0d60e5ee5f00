// An in-memory PC: every interface of the seam, wired together, with one
// virtual clock. Tests set it up, run the tool on it and read its logs.
#pragma once

#include <functional>
#include <optional>

#include "FakeDesktop.h"
#include "FakeFiles.h"
#include "FakeHashing.h"
#include "FakeProfile.h"
#include "FakeRegistry.h"
#include "FakeSystem.h"
#include "platform/Platform.h"

namespace kvr::fake {

struct FakePlatform {
  FakeProcess process;
  FakeMessages messages{process};
  FakeClock clock;
  FakeFiles files;
  FakeProfile profile{files};
  FakeRegistry registry;
  FakeDesktop desktop{clock};
  FakeRecord record;
  FakeHashing hashing;
  Platform platform{process, messages, clock, profile, files, registry, desktop, record, hashing};

  // A PC with its Windows directory and the tool's folder, and nothing else.
  FakePlatform() {
    files.addFolder(process.windowsDir);
    files.addFolder(FakeFiles::Parent(*process.modulePath));
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // A Japanese user: UI language 1041, ANSI code page 932.
  void useJapanese() {
    process.uiLanguage = 1041;
    process.codePage = 932;
  }
};

// Runs `run` on `pc` and cuts the power after the change number `cut` of
// `pc`'s disk made from now on (0: before any); `after` becomes the PC as it
// boots again: the files and registry keys that were on disk. False when
// the run made fewer changes than `cut`.
inline bool CutPowerDuring(FakePlatform& pc, int cut, const std::function<void()>& run,
                           FakePlatform& after) {
  const int start = pc.files.changes();
  std::optional<FakeFiles> disk;
  FakeRegistry registry;
  const auto cutNow = [&] {
    disk = pc.files.afterPowerCut();
    registry = pc.registry.afterPowerCut();
  };
  if (cut == 0) cutNow();
  pc.files.onChange([&] {
    if (pc.files.changes() - start == cut) cutNow();
  });
  run();
  pc.files.onChange(nullptr);
  if (!disk) return false;
  after.files = *disk;
  after.registry = registry;
  return true;
}

}  // namespace kvr::fake
