/*
 * Takes the first look at a patch folder through the host's seam, returning a one-line message for
 * a folder that is absent or a kvrIni.ini that cannot be read, and empty otherwise.
 */
#include "patch/PatchFolder.h"

#include <system_error>

#include "files/FileBytes.h"
#include "settings/SettingsNames.h"

namespace kvr::pack {

std::string WhyPatchFolderUnreadable(HostPlatform& host, const std::string& folder) {
  constexpr std::uint32_t kDirectory = 0x10;
  const std::optional<std::string> seam = host.SeamPath(folder);
  if (!seam) return std::string();
  const auto attributes = host.files().attributes(seam->c_str());
  if (!attributes || !(*attributes & kDirectory)) return folder + ": no such folder";
  const std::string ini = *seam + "\\" + kPatchIniName;
  const auto iniAttributes = host.files().attributes(ini.c_str());
  std::error_code error;
  const std::filesystem::path hostIni = host.HostPathOf(ini);
  // A missing kvrIni.ini passes here. It counts as unreadable only when it is a folder, or when it
  // exists on the host but ReadFileBytes fails.
  if (iniAttributes && ((*iniAttributes & kDirectory) ||
                        (std::filesystem::exists(hostIni, error) && !ReadFileBytes(hostIni))))
    return host.HostSpelling(ini) + ": cannot be read";
  return std::string();
}

}  // namespace kvr::pack
