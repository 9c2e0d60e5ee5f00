#include "patch/PatchCheck.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "base/Outcome.h"
#include "files/FileBytes.h"
#include "files/TextEncoding.h"
#include "files/WindowsNames.h"
#include "patch/BuiltMarker.h"
#include "patch/ListLines.h"
#include "patch/ProductTree.h"
#include "patch/RegistryRoots.h"
#include "patch/VersionRecord.h"
#include "plan/EntryRules.h"
#include "settings/EncodedIniReader.h"
#include "settings/PatchDescription.h"
#include "settings/ProductInfo.h"
#include "settings/ProfileText.h"
#include "settings/RunContext.h"
#include "settings/SettingsNames.h"
#include "settings/TextRules.h"
#include "settings/ValueCodec.h"
#include "steps/RegistryQuoter.h"

namespace kvr::pack {
namespace {

constexpr std::size_t kMaxPath = 259;
// The shortest install directory a destination must leave room for ("C:\x").
constexpr std::size_t kShortestInstallDir = 4;

// Every key the tool reads once: the values, then the two counts.
std::vector<std::string> SingleKeys() {
  std::vector<std::string> keys(std::begin(kPatchValueKeys), std::end(kPatchValueKeys));
  keys.insert(keys.end(), {kFileCountKey, kRegistryCountKey});
  return keys;
}

// One key as the tool's reader sees it.
struct KeyRead {
  bool present = false;  // a non-empty value is stored
  bool decodes = false;
  std::string plain;  // the decoded text up to its first 0 byte
};

KeyRead ReadKey(Profile& profile, const std::string& path, const std::string& key) {
  KeyRead read;
  const std::string stored = profile.read(kPatchSection, key.c_str(), path.c_str());
  read.present = !stored.empty();
  if (!read.present) return read;
  const std::optional<std::string> plain = DecodeValue(stored);
  read.decodes = plain.has_value();
  if (read.decodes) read.plain = plain->c_str();
  return read;
}

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Digits with at most one sign before them: what the tool reads as written.
bool IsWholeNumber(const std::string& text) {
  const std::size_t digits = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

class Checker {
 public:
  Checker(HostPlatform& host, std::string folder, CheckOptions options)
      : host_(host), folder_(std::move(folder)), options_(std::move(options)) {
    // Windows does not tell letter cases apart: x64 and X64 are one folder.
    for (const std::string& platform : options_.platforms)
      if (std::none_of(platforms_.begin(), platforms_.end(), [&](const std::string& known) {
            return UpperAscii(known) == UpperAscii(platform);
          }))
        platforms_.push_back(platform);
    if (!options_.productTree.empty()) tree_.emplace(HostPath(options_.productTree));
  }

  std::vector<Problem> Run() {
    const std::filesystem::path ini = HostPath(folder_) / kPatchIniName;
    const std::optional<std::string> bytes = ReadFileBytes(ini);
    const std::optional<std::string> marker = ReadFileBytes(HostPath(folder_) / kBuiltMarkerName);
    std::optional<std::string> seamFolder = host_.SeamPath(folder_);
    if (!bytes) {
      Add("", "kvrIni.ini is missing: the tool stops with exit code 5");
      return problems_;
    }
    if (!seamFolder) {
      Add("", "the folder's path cannot be spelled in this system's code page");
      return problems_;
    }
    toolDir_ = *seamFolder;
    iniPath_ = toolDir_ + "\\" + kPatchIniName;
    // What the author said when kvrPack built the folder, unless said again.
    if (options_.productBits == 0 && marker) options_.productBits = ProductBitsOfMarker(*marker);
    if (!ListKeys(*bytes)) return problems_;

    // The code page names that are not ASCII are stored in: as kvrPack
    // recorded it, else as said, else the tool's own. While checking, the
    // host spells paths in it, as a PC of that code page does.
    const int recorded = marker ? CodePageOfMarker(*marker) : 0;
    namesCodePage_ = recorded            ? recorded
                     : options_.codePage ? options_.codePage
                                         : kCodePageJapanese;
    const int hostCodePage = host_.AnsiCodePage();
    struct Restore {
      HostPlatform& host;
      int codePage;
      ~Restore() { host.UseAnsiCodePage(codePage); }
    } restore{host_, hostCodePage};
    if (NamesAreNotAscii() && namesCodePage_ != hostCodePage) {
      hostReadsNames_ = host_.UseAnsiCodePage(namesCodePage_);
      if (hostReadsNames_) {
        seamFolder = host_.SeamPath(folder_);
        if (!seamFolder) {
          Add("", "the folder's path cannot be spelled in code page " +
                      CodePageName(namesCodePage_) +
                      ", which its names are stored in: check it in a folder whose path can");
          return problems_;
        }
        toolDir_ = *seamFolder;
        iniPath_ = toolDir_ + "\\" + kPatchIniName;
      }
    }
    if (iniPath_.size() > kMaxPath)
      Add("",
          "the path of kvrIni.ini here exceeds 259 characters: the tool stops with exit code 5");
    for (const std::string& key : SingleKeys()) Read(key);
    CheckScalars();
    if (platforms_.empty()) FindPlatforms();
    CheckFiles();
    CheckRegistries();
    CheckTool();
    ProveWithLoader();
    return problems_;
  }

  // True when a FILEn or REGISTRYn line holds bytes beyond ASCII (looked at
  // without reporting anything: the checks below report what they read).
  bool NamesAreNotAscii() {
    for (const auto& [stem, numbers] :
         {std::pair("FILE", &fileKeys_), {"REGISTRY", &registryKeys_}})
      for (const long n : *numbers)
        if (!IsAscii(Look(stem + std::to_string(n)).plain)) return true;
    return false;
  }

 private:
  // A problem of `key` carries the line the key is on in kvrIni.ini.
  void Add(const std::string& key, const std::string& text, Severity severity = Severity::kError) {
    problems_.push_back({key, text, severity, LineOf(key)});
  }
  // The line of `key`: in the plain description the folder was built from,
  // when given, else in kvrIni.ini; 0 when it has none.
  int LineOf(const std::string& key) const {
    const std::map<std::string, int>& lines = options_.lines ? *options_.lines : lineOf_;
    const auto line = lines.find(UpperAscii(key));
    return line == lines.end() ? 0 : line->second;
  }

  // Names that are not ASCII, as UTF-8 text; nullopt (after a problem) when
  // they are not text of the code page they are stored in. The tool hands
  // them to Windows as they are, so they work only on PCs of that code page:
  // a warning says so when the PCs' code page was not said, an error when
  // another one was.
  std::optional<std::string> NamesOnPcs(const std::string& key, const std::string& names,
                                        const char* failure) {
    if (IsAscii(names)) return names;
    const std::optional<std::string> text = ConvertCodePage(names, namesCodePage_, kCodePageUtf8);
    const std::string page = std::to_string(namesCodePage_);
    if (!text) {
      Add(key, "names that are not text of code page " + CodePageName(namesCodePage_) +
                   ", which they are stored in: build the patch again with kvrPack build");
      return std::nullopt;
    }
    if (options_.codePage == 0)
      Add(key,
          Quoted(*text) + " is not ASCII and is stored in code page " +
              CodePageName(namesCodePage_) +
              ": the patch works only on PCs whose ANSI code page (system locale) is " + page +
              "; on any other PC " + failure +
              ". If it is meant only for such PCs, say so with "
              "--codepage " +
              page + " (build and check), which silences this",
          Severity::kWarning);
    else if (options_.codePage != namesCodePage_)
      Add(key, Quoted(*text) + " is stored in code page " + CodePageName(namesCodePage_) +
                   ": on PCs whose ANSI code page is " + std::to_string(options_.codePage) +
                   " (--codepage) " + failure + "; build the patch with --codepage " +
                   std::to_string(options_.codePage) + ", or give it ASCII names");
    if (!hostReadsNames_ && !toldUnreadable_) {
      toldUnreadable_ = true;
      Add(key,
          "names in code page " + page +
              " cannot be looked up on this PC, whose ANSI code page is " +
              std::to_string(host_.AnsiCodePage()) +
              ": their sources were not looked at; check the folder on a PC of code page " + page,
          Severity::kWarning);
    }
    return text;
  }

  // The keys of the first INSTALL section, in file order; unknown and
  // repeated names are problems.
  bool ListKeys(const std::string& bytes) {
    const std::vector<ProfileLine> lines = ParseProfileText(bytes);
    bool inSection = false, found = false;
    std::set<std::string> seen;  // upper-case names
    const std::vector<std::string> singleKeys = SingleKeys();
    // Line numbers counted on from the line before, once over the text.
    std::size_t counted = 0;
    int lineNumber = 1;
    for (const ProfileLine& line : lines) {
      const std::size_t at = std::min<std::size_t>(line.begin, bytes.size());
      if (at > counted) {
        lineNumber +=
            static_cast<int>(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(counted),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        counted = at;
      }
      if (line.section) {
        if (found && inSection) break;  // only the first INSTALL section is read
        inSection = SameProfileName(line.name, kPatchSection);
        found = found || inSection;
        continue;
      }
      if (!inSection || line.blank) continue;
      const std::string name(line.name);
      lineOf_.emplace(UpperAscii(name), lineNumber);
      if (!seen.insert(UpperAscii(name)).second) {
        Add(name, "appears twice: the tool reads only the first");
        continue;
      }
      const bool known =
          std::any_of(singleKeys.begin(), singleKeys.end(),
                      [&](const std::string& k) { return SameProfileName(k, name); });
      if (const std::int32_t n = KeyNumber(name, kFileStem)) {
        fileKeys_.push_back(n);
      } else if (const std::int32_t r = KeyNumber(name, kRegistryStem)) {
        registryKeys_.push_back(r);
      } else if (!known) {
        Add(name, "not a key the tool reads");
      }
    }
    if (!found) Add(kPatchSection, "section missing: the tool stops with exit code 5");
    return found;
  }

  // Reads a key once, telling nothing.
  const KeyRead& Look(const std::string& key) {
    auto found = reads_.find(key);
    if (found == reads_.end())
      found = reads_.emplace(key, ReadKey(host_.profile(), iniPath_, key)).first;
    return found->second;
  }
  // Reads a key once; a value that does not decode is reported the first time.
  const KeyRead& Read(const std::string& key) {
    const KeyRead& read = Look(key);
    if (read.present && !read.decodes && told_.insert(key).second)
      Add(key, "value does not decode");
    return read;
  }
  std::string Plain(const std::string& key) { return Read(key).plain; }
  // A count or level by the tool's own exact rule (missing or empty is 0).
  std::optional<std::int32_t> ExactNumber(const char* key, NumberUse use) {
    return ReadExactNumber(host_.profile(), kPatchSection, key, use, iniPath_.c_str());
  }

  void CheckScalars() {
    // Each is kept in a field of 260 characters; a longer value reads as empty.
    for (const std::string& key : SingleKeys())
      if (Plain(key).size() > kMaxPath)
        Add(key, "longer than the 259 characters the tool keeps: it reads the empty text");

    const std::string target = Plain("TARGET");
    if (target.empty())
      Add("TARGET", "missing: the tool stops with exit code 5");
    else if (!InstallInfoNameOf(target[0]))
      Add("TARGET", Quoted(target) + " is not 0 to 3: the tool stops with exit code 5");

    // The tool reads MODULE_TYPE up to its first other character (a word
    // reads as 0); the counts and levels it reads exactly or refuses.
    bool moduleTypeNumeric = true;
    if (const std::string text = Plain("MODULE_TYPE"); !text.empty() && !IsWholeNumber(text)) {
      Add("MODULE_TYPE", Quoted(text) + " is not a whole number: the tool reads it as " +
                             std::to_string(ParseSettingsNumber(text)));
      moduleTypeNumeric = false;
    }
    for (const char* key : {"SPNO64", "PTNO", "FILES", "REGISTRIES"}) {
      const bool count = key[0] == 'F' || key[0] == 'R';
      const KeyRead& read = Read(key);
      if (ExactNumber(key, count ? NumberUse::kCount : NumberUse::kLevel) ||
          (read.present && !read.decodes))  // told once, above
        continue;
      Add(key, Quoted(Plain(key)) + " is not " +
                   (count ? "a count from 0 to 2147483647" : "a whole number in 32 bits") +
                   ": the tool stops with exit code 5");
    }
    // The switches: 0 or 1, by the tool's exact rule (missing or empty is 0).
    for (const char* key : {kRestartReplaceKey, kRevertibleKey})
      if (const KeyRead& read = Read(key); read.decodes) {
        const std::optional<std::int32_t> value = ExactNumber(key, NumberUse::kCount);
        if (!value || *value > 1)
          Add(key, Quoted(read.plain) + " is neither 0 nor 1: the tool stops with exit code 5");
      }
    moduleType_ = ParseSettingsNumber(Plain("MODULE_TYPE"));
    if (moduleTypeNumeric && ModuleKindOf(moduleType_) == ModuleKind::kOther)
      Add("MODULE_TYPE", Quoted(Plain("MODULE_TYPE")) +
                             " is neither 0 (patch) nor 1 (service pack): the tool refuses it "
                             "as already applied (exit code 12)");
    const char* levelKey =
        ModuleKindOf(moduleType_) == ModuleKind::kServicePack ? "SPNO64" : "PTNO";
    const std::string level = Plain(levelKey);
    if (level.empty())
      Add(levelKey, "missing: level 0 is never above the installed level (exit code 12)");
    else if (IsWholeNumber(level) && ParseSettingsNumber(level) <= 0)
      Add(levelKey,
          Quoted(level) +
              " is not above any installed level: every PC answers 12 (already "
              "applied), which deployment systems count as success, and nothing is "
              "changed; give this " +
              (ModuleKindOf(moduleType_) == ModuleKind::kServicePack ? std::string("service pack's")
                                                                     : "patch's") +
              " number, 1 or more");
    if (Plain("VERSION").empty())
      Add("VERSION", "missing: no installed product version matches it (exit code 1)");
    if (Plain("MODULE_NM").empty()) Add("MODULE_NM", "missing: Japanese users see no module name");
    if (Plain("MODULE_NM_E").empty())
      Add("MODULE_NM_E", "missing: English (US) users see no module name");
  }

  void FindPlatforms() {
    std::error_code error;
    const std::filesystem::path set = HostPath(folder_) / "SET";
    for (const auto& entry : std::filesystem::directory_iterator(set, error))
      if (entry.is_directory(error)) platforms_.push_back(Utf8Of(entry.path().filename()));
    std::sort(platforms_.begin(), platforms_.end());
  }

  // The numbered keys of a list against their count.
  void CheckCount(const std::string& countKey, const std::string& stem,
                  const std::vector<std::int32_t>& present, std::int32_t count) {
    for (const std::int32_t n : present)
      if (n > count)
        Add(stem + std::to_string(n),
            "beyond " + countKey + " = " + std::to_string(count) + ": the tool ignores it");
  }

  void CheckFiles() {
    const std::int32_t count = ExactNumber(kFileCountKey, NumberUse::kCount).value_or(0);
    CheckCount(kFileCountKey, kFileStem, fileKeys_, count);
    if (count > 0 && platforms_.empty())
      Add(kFileCountKey, "no SET\\<platform>\\ folder holds the replacement files");
    for (std::int64_t n = 1; n <= count; ++n) {
      const std::string key = NumberedKey(kFileStem, n);
      const KeyRead& read = Read(key);
      if (!read.present) {
        Add(key,
            "missing (FILES is " + std::to_string(count) + "): the tool stops with exit code 5");
        break;  // where the tool stops; what follows is never read
      }
      if (!read.decodes) continue;
      if (read.plain.size() > kMaxPath) {
        Add(key, "longer than 259 characters: the tool stops with exit code 5");
        continue;
      }
      const auto fields = SplitFields(read.plain, 3);
      if (fields.size() < 3) {
        Add(key, "needs mode,source,destination: the tool stops with exit code 5");
        continue;
      }
      const std::string mode(fields[0]), storedSource(fields[1]), destination(fields[2]);
      // The names as text, for the checks of names and for messages.
      const auto names =
          NamesOnPcs(key, read.plain, "the tool does not find the file (exit code 2)");
      if (!names) continue;
      const auto textFields = SplitFields(*names, 3);
      const std::string source(textFields[1]), destinationText(textFields[2]);
      if (!FileModeOf(mode))
        Add(key, "mode " + Quoted(mode) +
                     " is neither 0 (plain copy) nor 1 (stored shifted): the tool stops at "
                     "this file (exit code 2)");
      const std::string sourceFault = WhyNotAWindowsPath(source);
      if (!sourceFault.empty())
        Add(key, "source " + Quoted(source) + " " + sourceFault +
                     ": a folder holding it cannot even be copied on Windows; rename the source "
                     "file");
      for (const std::string& platform : platforms_) {
        if (!sourceFault.empty() || (!hostReadsNames_ && !IsAscii(storedSource))) break;
        const std::string relative = "SET\\" + platform + "\\" + source;
        const std::string path = toolDir_ + "\\SET\\" + platform + "\\" + storedSource;
        const Result<std::uint32_t> attributes = host_.files().attributes(path.c_str());
        if (path.size() > kMaxPath)
          Add(key, "source " + relative + " does not fit 259 characters in this folder");
        else if (!attributes || (*attributes & kAttributeDirectory))
          Add(key, "source " + relative + " is missing");
      }
      if (destination.size() + 1 + kShortestInstallDir > kMaxPath)
        Add(key, "destination " + Quoted(destination) +
                     " leaves no room for an install directory within 259 characters");
      CheckDestination(key, destinationText);
    }
  }

  // The tool puts the install directory and a backslash in front of every
  // destination: one that is rooted, has a drive or climbs out with ".."
  // never names the file its author meant, one Windows cannot name fails on
  // every PC, and two entries with one destination write it twice.
  void CheckDestination(const std::string& key, const std::string& destination) {
    const std::string shown = "destination " + Quoted(destination);
    if (destination[0] == '\\' || destination[0] == '/')
      Add(key, shown + " is rooted: the tool puts the install directory in front of it");
    else if (destination.back() == '\\' || destination.back() == '/')
      Add(key, shown + " ends with a separator: it names a folder, not a file");
    else if (destination.find(':') != std::string::npos)
      Add(key, shown +
                   " has a drive or a ':': the tool puts the install directory in front of "
                   "it, so every run fails at this file (exit code 2)");
    std::string normal;
    std::vector<std::string> parts;  // the names, without empty ones
    std::size_t start = 0;
    while (start <= destination.size()) {
      std::size_t end = destination.find_first_of("\\/", start);
      if (end == std::string::npos) end = destination.size();
      const std::string part = destination.substr(start, end - start);
      if (part == "..") {
        Add(key, shown + " contains '..': it would leave the install directory");
        return;
      }
      if (!part.empty()) {
        normal += (normal.empty() ? "" : "\\") + UpperAscii(part);
        parts.push_back(part);
      }
      start = end + 1;
    }
    // ':' is reported above; '\\' and '/' separate the parts.
    const std::string why = WhyNotAWindowsPath(destination, ":");
    if (!why.empty())
      Add(key, shown + " " + why +
                   ": the tool cannot write it on any PC (exit code 2); give the name the "
                   "product's file has on Windows");
    if (tree_) {
      if (!tree_->HasFolder(FolderOf(destination)))
        Add(key, shown + ": its folder " + Quoted(FolderOf(destination)) +
                     " is not in the product's tree " + options_.productTree + ": " +
                     kNoNewFolders);
      else if (tree_->HasFolder(destination))
        Add(key, shown + " is a folder in the product's tree " + options_.productTree + ": " +
                     kNoFolderReplaced);
    }
    CheckFolderSpelling(key, shown, parts);
    const auto [first, added] = destinations_.emplace(normal, key);
    if (!added) Add(key, shown + " is also the destination of " + first->second);
  }

  // Windows takes a folder's name in any letter case for one folder: a
  // description that spells one folder two ways most likely means one, and a
  // warning names both spellings, once for each further spelling. Only ASCII
  // letters fold, and only on the names as text, so no byte inside a
  // double-byte character is ever taken for a letter.
  void CheckFolderSpelling(const std::string& key, const std::string& shown,
                           const std::vector<std::string>& parts) {
    std::string folded, spelled;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      folded += "\\" + UpperAscii(parts[i]);
      spelled += (i == 0 ? "" : "\\") + parts[i];
      const auto [first, added] = folders_.emplace(folded, std::pair(spelled, key));
      if (added || first->second.first == spelled) continue;
      if (toldSpellings_.insert(spelled).second) {
        const int line = LineOf(first->second.second);
        Add(key,
            shown + ": its folder " + Quoted(spelled) + " is spelled " +
                Quoted(first->second.first) + " by " + first->second.second +
                (line > 0 ? " (line " + std::to_string(line) + ")" : std::string()) +
                ": Windows takes both for one folder; spell it one way",
            Severity::kWarning);
      }
      return;  // the folders below differ by this one already
    }
  }

  // kvrPatch.exe beside kvrIni.ini: the tool itself must be in the folder
  // that is deployed; a folder may be completed with it later.
  void CheckTool() {
    const std::optional<std::string> bytes = ReadFileBytes(HostPath(folder_) / "kvrPatch.exe");
    std::string text;
    if (!bytes)
      text = "kvrPatch.exe is missing: add it before the folder is deployed";
    else if (const std::string why = WhyNotTheTool(*bytes); !why.empty())
      text = "kvrPatch.exe is " + why + ": put the tool there before the folder is deployed";
    if (!text.empty()) problems_.push_back({"", text, Severity::kUntilComplete, 0, "kvrPatch.exe"});
  }

  void CheckRegistries() {
    const std::int32_t count = ExactNumber(kRegistryCountKey, NumberUse::kCount).value_or(0);
    CheckCount(kRegistryCountKey, kRegistryStem, registryKeys_, count);
    for (std::int64_t n = 1; n <= count; ++n) {
      const std::string key = NumberedKey(kRegistryStem, n);
      const KeyRead& read = Read(key);
      if (!read.present) {
        Add(key, "missing (REGISTRIES is " + std::to_string(count) +
                     "): the tool stops with exit code 5");
        break;  // where the tool stops; what follows is never read
      }
      if (!read.decodes) continue;
      // An empty field shifts the others: said once, by the names as text.
      const std::string text =
          IsAscii(read.plain)
              ? read.plain
              : ConvertCodePage(read.plain, namesCodePage_, kCodePageUtf8).value_or(read.plain);
      if (const std::string why = WhyRegistryFieldsShift(text); !why.empty()) {
        Add(key, why);
        continue;
      }
      const auto fields = SplitFields(read.plain, 5);
      if (fields.size() < 5) {
        Add(key, "needs mode,hive,key,value name,value data: the tool stops with exit code 5");
        continue;
      }
      // The widths of the tool's own record.
      RegistryEntry entry;
      const bool fits = entry.mode.assign(fields[0]) && entry.hive.assign(fields[1]) &&
                        entry.keyPath.assign(fields[2]) && entry.valueName.assign(fields[3]) &&
                        entry.valueData.assign(fields[4]);
      if (!fits) Add(key, "a field is wider than the tool keeps: it stops with exit code 5");
      if (!IsAscii(std::string(fields[2]) + std::string(fields[3])))
        NamesOnPcs(key, read.plain, "the tool does not find the value (exit code 6)");
      const std::string mode(fields[0]), hive(fields[1]);
      // The tool reads the mode as a number (QuotesValue): any text other
      // than 0 and 1 is a mistake, told with what the tool will do with it.
      if (mode != "0" && mode != "1")
        Add(key,
            "mode " + Quoted(mode) + " is neither 0 (quote the value) nor 1 (leave it): " +
                (QuotesValue(entry) ? "the tool quotes the value" : "the tool leaves the value"));
      if (!RootKeyNamed(hive))
        Add(key, "hive " + Quoted(hive) +
                     " is not HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or "
                     "HKEY_USERS (exit code 6)");
      const std::string keyPath(fields[2]);
      if (keyPath.find('/') != std::string::npos)
        Add(key, "key " + Quoted(keyPath) +
                     " has '/': the registry separates keys with '\\' only, so '/' is part of a "
                     "key's name and the key is not found (exit code 6); write '\\'");
      else if (!keyPath.empty() && keyPath[0] == '\\')
        Add(key, "key " + Quoted(keyPath) +
                     " starts with '\\': the key is named below the hive, the tool cannot open "
                     "it (exit code 6); leave the first '\\' out");
      else if (const auto root = WhyNoPcHasKey(hive, keyPath))
        Add(key, root->text, root->severity);
      if (hive == "HKEY_CURRENT_USER")
        Add(key,
            "HKEY_CURRENT_USER is the hive of the user who runs the tool: a deployment system "
            "running as SYSTEM quotes the value in SYSTEM's own hive, not in any user's; use "
            "HKEY_LOCAL_MACHINE, or deploy the patch in each user's session",
            Severity::kWarning);
      // The tool is a 64-bit program and sees the 64-bit registry view.
      const std::string path = UpperAscii(keyPath);
      const bool underSoftware = path == "SOFTWARE" || path.rfind("SOFTWARE\\", 0) == 0;
      if (hive == "HKEY_LOCAL_MACHINE" && underSoftware &&
          path.rfind("SOFTWARE\\WOW6432NODE", 0) != 0 && options_.productBits != 64)
        Add(key,
            options_.productBits == 32
                ? "the tool sees the 64-bit registry: this 32-bit product keeps this key under "
                  "SOFTWARE\\WOW6432Node\\, so the value is not found (exit code 6)"
                : "the tool sees the 64-bit registry: a 32-bit product keeps this key under "
                  "SOFTWARE\\WOW6432Node\\; if the product is 64-bit, say so with "
                  "PRODUCT_BITS=64 in the description (check: --product-bits 64)",
            options_.productBits == 32 ? Severity::kError : Severity::kWarning);
    }
  }

  // The tool's own loader, first half, on the folder as it stands.
  void ProveWithLoader() {
    host_.SetModulePath(toolDir_ + "\\kvrPatch.exe");
    RunContext context;
    const Outcome loaded = CatchAtEdge([&]() -> Outcome {
      LoadPatchDescription(context, host_.process(), host_.files(), host_.profile());
      return Outcome::kSuccess;
    });
    const bool errors = std::any_of(problems_.begin(), problems_.end(), [](const Problem& p) {
      return p.severity == Severity::kError;
    });
    if (loaded != Outcome::kSuccess && !errors)
      Add("", "the tool refuses to load it (exit code 5)");
  }

  HostPlatform& host_;
  std::string folder_;
  CheckOptions options_;
  std::vector<std::string> platforms_;
  std::string toolDir_, iniPath_;
  std::vector<std::int32_t> fileKeys_, registryKeys_;
  std::map<std::string, KeyRead> reads_;
  std::set<std::string> told_;         // keys whose value was reported as not decoding
  std::map<std::string, int> lineOf_;  // upper-case key -> its line in kvrIni.ini
  std::map<std::string, std::string> destinations_;  // normalised destination -> first key
  // Upper-case folder -> its first spelling and key; the further spellings told.
  std::map<std::string, std::pair<std::string, std::string>> folders_;
  std::set<std::string> toldSpellings_;
  std::optional<ProductTree> tree_;  // --tree, when given
  std::int32_t moduleType_ = 0;
  int namesCodePage_ = kCodePageJapanese;  // the code page the names are stored in
  bool hostReadsNames_ = true;             // the host spells paths in it (Windows only in its own)
  bool toldUnreadable_ = false;
  std::vector<Problem> problems_;
};

}  // namespace

std::vector<Problem> CheckPatchFolder(HostPlatform& host, const std::string& folder,
                                      const CheckOptions& options) {
  return Checker(host, folder, options).Run();
}

}  // namespace kvr::pack
