// The names the settings files are read under: the patch description's file
// and section, the install information's section, and the numbered keys of
// the patch description's two lists. The tool and kvrPack both use these, so
// a key kvrPack accepts is exactly a key the tool reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvr {

// The patch description, beside the tool, and its one section.
inline constexpr char kPatchIniName[] = "kvrIni.ini";
inline constexpr char kPatchSection[] = "INSTALL";
// The section of the product's install information.
inline constexpr char kProductSection[] = "LICENSE";

// The patch description's keys that hold one value each, in the order the
// tool reads them (the counts aside).
inline constexpr const char* kPatchValueKeys[] = {
    "TARGET",       "MODULE_TYPE", "MODULE_NM", "MODULE_NM_E",     "VERSION",
    "VERSION_DISP", "SPNO64",      "PTNO",      "RESTART_REPLACE", "REVERTIBLE"};

// 1: a destination that another program holds and does not let go of is
// replaced when the PC next starts, and the run ends asking for the restart;
// 0 or missing: such a destination is refused before anything changes.
inline constexpr char kRestartReplaceKey[] = "RESTART_REPLACE";

// 1: the run keeps what it replaces (each file's bytes, times and
// attributes, each quoted value's data and type, the level before) so that
// kvrPatch.exe /Revert can put it back; 0 or missing: nothing is kept.
inline constexpr char kRevertibleKey[] = "REVERTIBLE";

// The lists: entry n of a list is the key stem + n, for n from 1 to the count.
inline constexpr char kFileStem[] = "FILE";
inline constexpr char kFileCountKey[] = "FILES";
inline constexpr char kRegistryStem[] = "REGISTRY";
inline constexpr char kRegistryCountKey[] = "REGISTRIES";

// The name of entry `n` (1 or more) of the list `stem`: the stem and n in
// decimal, no leading zero.
std::string NumberedKey(std::string_view stem, std::int64_t n);

// The n of a key `name` that the tool reads as entry n of the list `stem`
// (when the count reaches n): the stem in any letter case, then 1 to
// 2147483647 in decimal without a leading zero. 0 for every other name.
std::int32_t KeyNumber(std::string_view name, std::string_view stem);

}  // namespace kvr
