#include "plan/EntryRules.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "plan/TemporaryName.h"
#include "settings/TextRules.h"

namespace kvr {
namespace {

EntryProblem Problem(std::uint32_t code, std::string why, bool codeTold = true) {
  return EntryProblem{code != 0 ? code : error::kGeneralFailure, std::move(why), codeTold};
}

}  // namespace

std::string WhySourceMissing(const RunContext& context, const FileEntry& entry, Files& files) {
  const std::string folder = context.toolDir.str() + "\\SET\\" + context.platform.str();
  const Result<std::uint32_t> platform = files.attributes(folder.c_str());
  if (!platform || !(*platform & kAttributeDirectory))
    return ": the patch has no files for this PC's platform " + context.platform.str();
  for (const char c : entry.sourceName.view())
    if (static_cast<unsigned char>(c) >= 0x80)
      return ": its name is read in this PC's code page, which is not the one the patch stores "
             "it in (kvrPack check --codepage tells which PCs the patch works on)";
  return "";
}

std::string RelativeSourceOf(const RunContext& context, const FileEntry& entry) {
  return "SET\\" + context.platform.str() + "\\" + entry.sourceName.str();
}

std::optional<FixedText<260>> SourcePathOf(const RunContext& context, const FileEntry& entry) {
  FixedText<260> path;
  const bool fits = path.assign(context.toolDir.view()) && path.append("\\") &&
                    path.append(RelativeSourceOf(context, entry));
  if (!fits) return std::nullopt;
  return path;
}

FileCheck PreflightDestination(const char* destination, Files& files, Process& process,
                               std::uint32_t refused) {
  FileCheck check;
  const std::size_t folderLength = FolderLength(destination, process);
  const std::string folder(destination, folderLength);
  const Result<std::uint32_t> folderAttributes =
      folderLength == 0 ? Failure(error::kPathNotFound) : files.attributes(folder.c_str());
  if (!folderAttributes && !error::IsNotFound(folderAttributes.error())) {
    check.problem = Problem(folderAttributes.error(), "its folder cannot be read");
    return check;
  }
  if (!folderAttributes || !(*folderAttributes & kAttributeDirectory)) {
    check.problem = Problem(error::kPathNotFound, "its folder is missing");
    return check;
  }
  if (!TemporaryPathOf(destination, 0, process)) {
    check.problem = Problem(error::kFilenameTooLong,
                            "its folder leaves no room for the temporary file written beside it "
                            "(a folder of at most 244 characters)");
    return check;
  }
  const Result<std::uint32_t> attributes = files.attributes(destination);
  if (!attributes) {
    const std::uint32_t code = attributes.error();
    if (!error::IsNotFound(code)) check.problem = Problem(code, "its attributes cannot be read");
    return check;
  }
  check.exists = true;
  const std::uint32_t found = *attributes & refused;
  if (found & kAttributeReadOnly)
    check.problem = Problem(error::kFileReadOnly, "it is read-only");
  else if (found & kAttributeDirectory)
    check.problem = Problem(error::kAccessDenied, "it is a folder");
  else if (found & kAttributeReparsePoint)
    check.problem = Problem(error::kAccessDenied, "it is a link");
  else if (found & (kAttributeHidden | kAttributeSystem))
    check.problem = Problem(error::kAccessDenied, "it is a hidden or system file");
  return check;
}

FileCheck PreflightFile(const RunContext& context, const FileEntry& entry, Files& files,
                        Process& process) {
  FileCheck check;
  check.mode = FileModeOf(entry.mode.view());
  check.source = SourcePathOf(context, entry);
  const std::optional<FixedText<260>>& source = check.source;
  if (!check.mode) {
    check.problem = Problem(error::kInvalidParameter, "unknown mode '" + entry.mode.str() + "'");
    return check;
  }
  if (!source) {
    check.problem =
        Problem(error::kFilenameTooLong, "the source path of " + RelativeSourceOf(context, entry) +
                                             " does not fit 259 bytes");
    return check;
  }
  const Result<std::uint32_t> sourceAttributes = files.attributes(source->c_str());
  if (!sourceAttributes || (*sourceAttributes & kAttributeDirectory)) {
    const std::uint32_t code = sourceAttributes ? error::kAccessDenied : sourceAttributes.error();
    check.problem = Problem(code, "the source " + RelativeSourceOf(context, entry) +
                                      (sourceAttributes ? " is a folder"
                                       : error::IsNotFound(code)
                                           ? " is missing" + WhySourceMissing(context, entry, files)
                                           : " cannot be read"));
    return check;
  }
  const Result<std::unique_ptr<ReadableFile>> opened = files.openRead(source->c_str());
  if (!opened) {
    check.problem = Problem(opened.error(),
                            "the source " + RelativeSourceOf(context, entry) + " cannot be read");
    return check;
  }
  const Result<std::uint64_t> size = opened->size();
  if (!size) {
    check.problem =
        Problem(size.error(), "the source " + RelativeSourceOf(context, entry) + " cannot be read");
    return check;
  }
  check.sourceBytes = *size;
  FileCheck destination =
      PreflightDestination(entry.destPath.c_str(), files, process, kRefusedDestination);
  check.problem = std::move(destination.problem);
  check.exists = destination.exists;
  return check;
}

std::optional<std::uint32_t> HeldNow(const char* destination, Files& files) {
  if (!files.attributes(destination)) return std::nullopt;
  if (const std::uint32_t code = files.probeExclusiveWrite(destination).error()) return code;
  return std::nullopt;
}

std::optional<std::uint32_t> InstallInformationRefused(const char* path, Files& files) {
  // Whoever holds it must share its deletion, which the move needs.
  if (const std::uint32_t code = files.probeReplaceable(path).error()) return code;
  // And this process must be let write it at all (a file made unwritable
  // refuses the move too). An open without sharing is refused by any holder,
  // even one that shares everything, which the move is not: that refusal
  // does not count.
  const std::uint32_t code = files.probeExclusiveWrite(path).error();
  if (code == 0 || code == error::kSharingViolation || code == error::kLockViolation)
    return std::nullopt;
  return code;
}

namespace {

// The start of a path that names its volume: "C:\" or "\\server\share\";
// the empty text for any other path.
std::string VolumeOf(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') return path.substr(0, 3);
  if (path.rfind("\\\\", 0) != 0) return std::string();
  const std::size_t server = path.find('\\', 2);
  const std::size_t share = server == std::string::npos ? server : path.find('\\', server + 1);
  return share == std::string::npos ? std::string() : path.substr(0, share + 1);
}

// The room a copy of the file at `path` takes. One that cannot be read now
// needs none here: its own check refuses it before any change.
std::uint64_t RoomFor(const char* path, Files& files) {
  const Result<std::unique_ptr<ReadableFile>> file = files.openReadShared(path);
  if (!file) return 0;
  const Result<std::uint64_t> size = file->size();
  return size ? *size : 0;
}

}  // namespace

std::optional<RoomProblem> PreflightRoom(const RunContext& context,
                                         const std::vector<std::uint64_t>& sourceBytes,
                                         Files& files, Process& process) {
  struct Volume {
    std::string name, firstDestination;
    std::uint64_t needed = 0;
  };
  // Without files only the install information's copy is staged, which a
  // full disk refuses in the stage, still before any change.
  if (context.files.empty()) return std::nullopt;
  std::vector<Volume> volumes;
  const auto add = [&](const std::string& destination, std::uint64_t bytes) {
    const std::string name = VolumeOf(destination);
    if (name.empty()) return;
    for (Volume& volume : volumes) {
      if (volume.name.size() == name.size() &&
          std::equal(name.begin(), name.end(), volume.name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        volume.needed += bytes;
        return;
      }
    }
    volumes.push_back({name, destination, bytes});
  };
  for (std::size_t i = 0; i < context.files.size(); ++i)
    add(context.files[i].destPath.str(), i < sourceBytes.size() ? sourceBytes[i] : 0);
  add(context.productIniPath.str(), RoomFor(context.productIniPath.c_str(), files));
  for (const Volume& volume : volumes) {
    const std::string folder(volume.firstDestination, 0,
                             FolderLength(volume.firstDestination.c_str(), process));
    // A volume whose free space cannot be told is left to the stage's own
    // refusal of a full disk, which also comes before any change.
    const Result<std::uint64_t> free = files.freeSpace(folder.c_str());
    if (free && *free < volume.needed)
      return RoomProblem{volume.name, volume.firstDestination, volume.needed, *free};
  }
  return std::nullopt;
}

std::optional<RootKey> RootKeyNamed(std::string_view hive) {
  if (hive == "HKEY_CLASSES_ROOT") return RootKey::kClassesRoot;
  if (hive == "HKEY_CURRENT_USER") return RootKey::kCurrentUser;
  if (hive == "HKEY_LOCAL_MACHINE") return RootKey::kLocalMachine;
  if (hive == "HKEY_USERS") return RootKey::kUsers;
  return std::nullopt;
}

bool QuotesValue(const RegistryEntry& entry) {
  return ParseSettingsNumber(entry.mode.view()) == 0;
}

std::string ValueNameOf(const RegistryEntry& entry) {
  return entry.hive.str() + "\\" + entry.keyPath.str() + "\\" + entry.valueName.str();
}

Quoting QuotingOf(const RegistryValue& value) {
  Quoting quoting;
  const std::string_view data(reinterpret_cast<const char*>(value.data.data()), value.data.size());
  quoting.text = std::string(data.substr(0, data.find('\0')));
  // Terminators at the end are no part of the text; a NUL before them is.
  const std::size_t end = data.find_last_not_of('\0');
  quoting.innerNul =
      end != std::string_view::npos && data.substr(0, end).find('\0') != std::string_view::npos;
  const std::string& text = quoting.text;
  if (text.empty()) {
    quoting.quoted = text;
    return quoting;
  }
  // The last character is tested after the opening quote may have been
  // added, which changes it only for the empty text: so a lone double quote
  // counts as quoted at both ends.
  const bool front = text.front() != '"';
  const bool back = text.back() != '"';
  quoting.quoted = (front ? "\"" : "") + text + (back ? "\"" : "");
  return quoting;
}

ValueCheck PreflightValue(const RegistryEntry& entry, Registry& registry) {
  ValueCheck check;
  const std::optional<RootKey> root = RootKeyNamed(entry.hive.view());
  if (!root) {
    check.problem = Problem(error::kFileNotFound, "unknown root key", /*codeTold=*/false);
    return check;
  }
  Result<std::unique_ptr<RegistryKey>> opened = registry.open(*root, entry.keyPath.c_str());
  if (!opened) {
    check.problem = Problem(opened.error(), "the key cannot be opened");
    return check;
  }
  check.key = std::move(opened);
  const Result<RegistryValue> value =
      check.key->query(entry.valueName.c_str(), kRegistryQueryCapacity);
  if (!value) {
    check.problem = Problem(value.error(), "the value cannot be read");
    return check;
  }
  // Only text values are quoted: writing text into a number, binary or list
  // value would destroy it.
  check.type = value->type;
  if (value->type != kRegSz && value->type != kRegExpandSz) {
    check.problem = Problem(error::kInvalidData, "it is not a text value", /*codeTold=*/false);
    return check;
  }
  check.quoting = QuotingOf(*value);
  // A text that holds a NUL, or does not fit with its quotes, is refused,
  // never cut.
  if (check.quoting.innerNul) {
    check.problem =
        Problem(error::kInvalidData, "its text holds a NUL before its end", /*codeTold=*/false);
    return check;
  }
  if (check.quoting.quoted.size() > kQuotedCapacity - 1)
    check.problem = Problem(error::kInvalidData, "too long to quote", /*codeTold=*/false);
  return check;
}

}  // namespace kvr
