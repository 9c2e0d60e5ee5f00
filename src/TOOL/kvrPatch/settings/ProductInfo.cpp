#include "settings/ProductInfo.h"

#include <string>

#include "base/MessageCatalogue.h"
#include "base/Outcome.h"
#include "settings/EncodedIniReader.h"
#include "settings/SettingsNames.h"

namespace kvr {
namespace {

// An installed level that cannot be read exactly is unusable, never 0.
std::int32_t ReadLevel(Profile& profile, const char* key, const char* path) {
  const std::optional<std::int32_t> level =
      ReadExactNumber(profile, kProductSection, key, NumberUse::kLevel, path);
  if (!level) RaiseOutcome(Outcome::kSettingsUnusable);
  return *level;
}

}  // namespace

const char* InstallInfoNameOf(char targetKind) {
  switch (targetKind) {
    case '0':
    case '1':
      return "Kovra.ini";
    case '2':
      return "OrsaCreator.ini";
    case '3':
      return "OrsaLogMng.ini";
    default:
      return nullptr;
  }
}

void LoadProductInfo(RunContext& context, Process& process, Files& files, Profile& profile,
                     MessageCatalogue& catalogue) {
  // 1. The Windows directory and a backslash; without one there is no
  // install information to read (never a path on the current drive).
  const std::string windowsDir = process.windowsDirectory();
  if (windowsDir.empty() || !context.productIniPath.assign(windowsDir) ||
      !context.productIniPath.append("\\")) {
    context.productIniPath.clear();
    RaiseOutcome(Outcome::kSettingsUnusable);
  }

  // 2 and 3. The file and the product's name by the TargetKind.
  const char* fileName = InstallInfoNameOf(context.TargetKind());
  if (!fileName) RaiseOutcome(Outcome::kSettingsUnusable);
  switch (context.TargetKind()) {
    case '2':
      context.productName.assign(kOrsaCreatorName);
      break;
    case '3':
      context.productName.assign(catalogue.LoadMessageText(message::kLogManagerName));
      break;
    default:
      context.productName.assign(kKovraName);
      break;
  }
  if (!context.productIniPath.append(fileName)) {
    context.productIniPath.clear();  // never a cut path
    RaiseOutcome(Outcome::kSettingsUnusable);
  }

  // 4. The product is installed when its file is there.
  const char* const path = context.productIniPath.c_str();
  if (!files.attributes(path)) RaiseOutcome(Outcome::kNotInstalled);

  // 5 to 10, in this order.
  EncodedIniReader(profile, kProductSection, "VERSION", "", context.productVersion, path);
  if (context.productVersion.empty()) RaiseOutcome(Outcome::kSettingsUnusable);
  EncodedIniReader(profile, kProductSection, "PLATFORM", "x86", context.platform, path);
  context.productSpNo = ReadLevel(profile, "SPNO64", path);
  context.productPtNo = ReadLevel(profile, "PTNO", path);
  EncodedIniReader(profile, kProductSection, "ORSA_INST", "", context.orsaInst, path);
  EncodedIniReader(profile, kProductSection, "DIR", "", context.installDir, path);
  if (context.installDir.empty()) RaiseOutcome(Outcome::kSettingsUnusable);

  // 11. Every destination: installDir, exactly one added backslash, the
  // relative path. One that would exceed 259 characters ends the load: a
  // cut path would name another file.
  for (std::size_t i = 0; i < context.files.size(); ++i) {
    FileEntry& entry = context.files[i];
    FixedText<260> absolute(context.installDir.view());
    if (!absolute.append("\\") || !absolute.append(entry.destPath.view())) {
      context.unfitDestination = i + 1;
      RaiseOutcome(Outcome::kSettingsUnusable);
    }
    entry.destPath = absolute;
  }
}

}  // namespace kvr
