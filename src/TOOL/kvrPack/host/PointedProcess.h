// The process facts kvrPack hands to the tool's loaders on every system: the
// executable's path is the one kvrPack points them at (a patch folder being
// looked at), the Windows directory the one it is given or else the system's,
// the user's language English (US), and the single-instance guard is never
// taken. The code-page facts are the system's own.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace kvr::pack {

class PointedProcess : public Process {
 public:
  // `system` answers the Windows directory when none is given, and the
  // code-page questions; it must outlive this object.
  explicit PointedProcess(Process& system) : system_(system) {}

  std::optional<std::string> moduleFileName() override {
    if (modulePath.empty() || modulePath.size() > 259) return std::nullopt;
    return modulePath;
  }
  std::uint16_t userUiLanguage() override { return 1033; }
  std::string windowsDirectory() override {
    return windowsDir.empty() ? system_.windowsDirectory() : windowsDir;
  }
  Result<MutexState> takeNamedMutex(const char*) override { return Failure(error::kNotSupported); }
  std::size_t charLength(const char* text) override { return system_.charLength(text); }
  std::optional<std::string> utf8Of(const std::string& ansi) override {
    return system_.utf8Of(ansi);
  }

  std::string modulePath;  // seam spelling; empty: not available
  std::string windowsDir;  // seam spelling; empty: the system's

 private:
  Process& system_;
};

}  // namespace kvr::pack
