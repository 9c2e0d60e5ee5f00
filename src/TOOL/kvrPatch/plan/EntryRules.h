// What one entry of the patch description needs of the PC, in one place: the
// tool's run, and kvrPack's plan, verify and check, all ask here. Nothing in
// this file changes the PC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/FixedText.h"
#include "plan/FileMode.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"

namespace kvr {

// SET\<platform>\sourceName, as the author stores it.
// Why the source of `entry` is not in the patch folder when the folder cannot
// have it on this PC: ": the patch has no files for this PC's platform ...",
// or that its name is read in a code page it was not stored in; "" when
// neither explains it.
std::string WhySourceMissing(const RunContext& context, const FileEntry& entry, Files& files);

std::string RelativeSourceOf(const RunContext& context, const FileEntry& entry);

// toolDir\SET\<platform>\sourceName; nullopt when it does not fit 259 bytes.
std::optional<FixedText<260>> SourcePathOf(const RunContext& context, const FileEntry& entry);

// Attributes a destination may not have: Windows refuses to write over a
// read-only, hidden or system file, and a folder or link is not a file.
constexpr std::uint32_t kRefusedDestination = kAttributeReadOnly | kAttributeHidden |
                                              kAttributeSystem | kAttributeDirectory |
                                              kAttributeReparsePoint;

// Why an entry cannot be done: the system's error code (never 0) and a few
// words for the record and kvrPack. `codeTold` is false for a refusal of the
// tool's own (an unknown root key, a value that is no text), whose code the
// record leaves out.
struct EntryProblem {
  std::uint32_t error = 0;
  std::string why;
  bool codeTold = true;
};

// What a FILEn entry needs before anything is written, looked at without
// changing anything: a known mode, a source path that fits and names a
// readable regular file, an existing destination folder with room for the
// temporary name, and a destination
// that is absent or a plain file the tool may replace (not one of the
// `refused` attributes). `exists` tells whether the destination is there;
// `mode` and `source` are the entry's, read once here.
struct FileCheck {
  std::optional<EntryProblem> problem;
  bool exists = false;
  std::optional<FileMode> mode;
  std::optional<FixedText<260>> source;
  std::uint64_t sourceBytes = 0;  // the source's size, when it could be opened
};
FileCheck PreflightFile(const RunContext& context, const FileEntry& entry, Files& files,
                        Process& process);

// The same for any file the tool replaces beside itself (the install
// information, say): its folder, room in it for the temporary name, and no
// refused attribute.
FileCheck PreflightDestination(const char* destination, Files& files, Process& process,
                               std::uint32_t refused);

// Attributes the install information may not have: a read-only one is left as
// it is, as Windows would refuse to write it; hidden and system files are
// rewritten like any other.
constexpr std::uint32_t kRefusedInstallInformation = kAttributeReadOnly | kAttributeDirectory;

// The code another program holds an existing `destination` with now (open
// without sharing, or running it), so that moving a new file over it would
// be refused; nullopt when it is free or absent.
std::optional<std::uint32_t> HeldNow(const char* destination, Files& files);

// The code the install information refuses a move over it with now
// (kSharingViolation: another program holds it without sharing its
// deletion; another code: it may not be written at all); nullopt when it can
// be replaced. A program that holds it sharing its deletion (another copy of
// the tool loading its settings) does not refuse it.
std::optional<std::uint32_t> InstallInformationRefused(const char* path, Files& files);

// Whether each volume has room for what the run stages on it: every new file
// beside its destination and the install information's new copy, all there
// at once before the first move. A volume is told by the start of the path
// (C:\ or \\server\share\); one whose free space cannot be told is not
// refused. nullopt when everything fits.
struct RoomProblem {
  std::string volume;
  std::string firstDestination;  // the first destination on that volume
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
};
// `sourceBytes[i]`: the size of context.files[i]'s source, as its preflight
// found it.
std::optional<RoomProblem> PreflightRoom(const RunContext& context,
                                         const std::vector<std::uint64_t>& sourceBytes,
                                         Files& files, Process& process);

// The root key a hive name stands for: the four names, exact and
// case-sensitive; nullopt for any other text.
std::optional<RootKey> RootKeyNamed(std::string_view hive);

// True for a REGISTRYn entry whose mode reads as the number 0: the tool
// quotes its value; any other is left alone.
bool QuotesValue(const RegistryEntry& entry);

// hive\keyPath\valueName, as the record and the failure message name a value.
std::string ValueNameOf(const RegistryEntry& entry);

// The quoting rule: a double quote in front when the text does not start
// with one, then behind when it does not end with one (so a lone quote counts
// as quoted at both ends); the empty text stays as it is.
struct Quoting {
  std::string text;       // the value as read: its data up to the first NUL
  std::string quoted;     // what the tool writes; equal to `text` when nothing changes
  bool innerNul = false;  // a NUL before the terminators at the data's end
  bool changes() const { return quoted != text; }
};
Quoting QuotingOf(const RegistryValue& value);

// The bounds of a value the tool quotes: read with this many bytes, and
// quoted within this many including the terminator.
constexpr std::size_t kRegistryQueryCapacity = 1024;
constexpr std::size_t kQuotedCapacity = 1024;

// What a handled REGISTRYn entry needs: a known hive, a key that opens for
// writing, a value that exists, is text without a NUL before its end, and
// fits the bound once quoted.
// Reads only. On success the opened key and the quoting to apply.
struct ValueCheck {
  std::optional<EntryProblem> problem;
  std::unique_ptr<RegistryKey> key;
  std::uint32_t type = 0;  // the value's type, once it could be read
  Quoting quoting;
};
ValueCheck PreflightValue(const RegistryEntry& entry, Registry& registry);

}  // namespace kvr
