// The one record of a run: the paths the tool works with, the values of both
// settings files, and the lists of files and registry values the patch touches.
#pragma once

#include <cstdint>
#include <vector>

#include "base/FixedText.h"

namespace kvr {

constexpr std::size_t kPathWidth = 260;

// One FILEn line of the patch description.
struct FileEntry {
  FixedText<260> mode;
  FixedText<260> sourceName;
  FixedText<260> destPath;  // relative after reading; absolute after the load
};

// One REGISTRYn line of the patch description.
struct RegistryEntry {
  FixedText<255> mode;
  FixedText<255> hive;
  FixedText<1024> keyPath;
  FixedText<255> valueName;
  FixedText<1024> valueData;
};

// What a patch brings, decided from MODULE_TYPE in one place: 0 a new patch
// level (PTNO), 1 a new service pack (SPNO64). Any other number is neither:
// the level check refuses it as applied already, and elsewhere it is told
// and stamped as a service pack is.
enum class ModuleKind { kPatch, kServicePack, kOther };

constexpr ModuleKind ModuleKindOf(std::int32_t moduleType) {
  return moduleType == 0   ? ModuleKind::kPatch
         : moduleType == 1 ? ModuleKind::kServicePack
                           : ModuleKind::kOther;
}

struct RunContext {
  FixedText<260> patchIniPath;
  FixedText<260> toolDir;
  FixedText<255> productVersion;
  FixedText<260> platform;
  std::int32_t productSpNo = 0;
  std::int32_t productPtNo = 0;
  FixedText<260> orsaInst;
  FixedText<260> installDir;
  FixedText<260> productIniPath;
  FixedText<260> target;
  FixedText<260> productName;
  std::int32_t moduleType = 0;  // as read; its meaning is kind()
  FixedText<260> moduleName;
  FixedText<260> version;
  FixedText<260> versionDisp;
  std::int32_t spNo = 0;
  std::int32_t ptNo = 0;
  // A held destination is replaced at the next start (kRestartReplaceKey).
  bool restartReplace = false;
  // The run keeps what it replaces, for /Revert (kRevertibleKey).
  bool revertible = false;
  std::int32_t fileCount = 0;
  std::vector<FileEntry> files;
  // FILEn (n from 1) whose destination, the install directory joined with
  // its path, did not fit 259 characters and ended the load; 0 for none.
  std::size_t unfitDestination = 0;
  std::int32_t registryCount = 0;
  std::vector<RegistryEntry> registries;

  // Every text empty, every number 0, both lists empty with their storage
  // given back: the record as a run starts it, and as it leaves it.
  void Clear() { *this = RunContext(); }
  char TargetKind() const { return target.c_str()[0]; }

  ModuleKind kind() const { return ModuleKindOf(moduleType); }
};

}  // namespace kvr
