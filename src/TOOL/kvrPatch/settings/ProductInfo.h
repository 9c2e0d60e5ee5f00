// The second half of SettingsLoader: the product install
// information in the Windows directory, section LICENSE.
#pragma once

#include "platform/Platform.h"
#include "settings/RunContext.h"

namespace kvr {

class MessageCatalogue;

// Product name of TargetKind 2, "インストーラ生成ソフト" in Shift-JIS (22 bytes).
inline constexpr char kOrsaCreatorName[] =
    "\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5B\x83\x89\x90\xB6\x90\xAC\x83\x5C\x83\x74\x83\x67";
// Product name of TargetKind 0 and 1.
inline constexpr char kKovraName[] = "KOVRASTUDIO";

// The install information's file name for a TARGET whose first character
// is `targetKind`: Kovra.ini for 0 and 1, OrsaCreator.ini for 2,
// OrsaLogMng.ini for 3; nullptr for any other, which the tool refuses
// (kSettingsUnusable). The run, kvrPack check, level and detection decide by it.
const char* InstallInfoNameOf(char targetKind);

// Sets productIniPath and productName by the TargetKind, reads LICENSE into
// the context and makes every destPath absolute (installDir, one backslash,
// the relative path). Raises RaisedOutcome kSettingsUnusable for a TargetKind other than 0..3,
// an empty VERSION or DIR, or a path that would exceed 259 characters;
// kNotInstalled when the install-information file does not exist.
void LoadProductInfo(RunContext& context, Process& process, Files& files, Profile& profile,
                     MessageCatalogue& catalogue);

}  // namespace kvr
