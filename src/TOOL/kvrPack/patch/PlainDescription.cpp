#include "patch/PlainDescription.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "files/FileBytes.h"
#include "files/TextEncoding.h"
#include "patch/ListLines.h"
#include "plan/EntryRules.h"
#include "settings/ProfileText.h"
#include "settings/SettingsNames.h"
#include "settings/TextRules.h"
#include "settings/ValueCodec.h"

namespace kvr::pack {
namespace {

// The largest plain value whose encoded form (2n + 2) the tool's read of
// 1023 characters holds whole.
constexpr std::size_t kMaxPlainBytes = 510;

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The text with every line ending in LF: a CR alone (old Mac line ends) ends
// a line too, as the profile functions see it.
std::string LineFeedEnds(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool loneCr = text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
    lines += loneCr ? '\n' : text[i];
  }
  return lines;
}

class Reader {
 public:
  Reader(std::string path, std::vector<Problem>& problems, int codePage)
      : path_(std::move(path)), problems_(problems), codePage_(codePage) {
    std::error_code error;
    folder_ = std::filesystem::absolute(HostPath(path_), error).parent_path();
    if (error) folder_ = HostPath(path_).parent_path();
  }

  std::optional<PlainDescription> Run(bool& unreadable) {
    std::optional<std::string> bytes = ReadFileBytes(HostPath(path_));
    unreadable = !bytes;
    if (!bytes) return std::nullopt;
    if (IsUtf16(*bytes)) {
      bytes = Utf16ToUtf8(*bytes);
      if (!bytes) {
        Add("", "UTF-16 text that does not convert (an odd length or a broken surrogate pair)");
        return std::nullopt;
      }
    } else if (bytes->size() >= 2 && ((*bytes)[0] == '\0' || (*bytes)[1] == '\0')) {
      // Text with a 0 byte beside every ASCII character: UTF-16 without its mark.
      Add("",
          "looks like UTF-16 text without a byte-order mark: save it as UTF-8, or as UTF-16 "
          "with a byte-order mark (Notepad: \"Unicode\" or \"UTF-16 LE\")");
      return std::nullopt;
    }
    Collect(LineFeedEnds(*bytes));
    PlainDescription description;
    description.lines = lines_;
    description.productBits = productBits_;
    for (const char* key : kPatchValueKeys)
      if (const auto found = values_.find(key); found != values_.end())
        description.values.emplace_back(key, Plain(key, found->second));
    // Japanese texts say the patch is for Japanese PCs.
    if (codePage_ == 0 && std::any_of(values_.begin(), values_.end(),
                                      [](const auto& value) { return !IsAscii(value.second); })) {
      codePage_ = kCodePageJapanese;
      description.codePageImplied = true;
    }
    description.codePage = codePage_;
    AddList(description, kFileStem, kFileCountKey, files_);
    AddList(description, kRegistryStem, kRegistryCountKey, registries_);
    if (!problems_.empty()) return std::nullopt;
    return description;
  }

 private:
  // A problem of `key`, at `line` or else at the line the key was given on.
  void Add(const std::string& key, const std::string& text, int line = 0) {
    if (line == 0)
      if (const auto found = lines_.find(Upper(key)); found != lines_.end()) line = found->second;
    problems_.push_back({key, text, Severity::kError, line});
  }

  // The [INSTALL] keys and their UTF-8 values.
  void Collect(const std::string& bytes) {
    bool inInstall = false, sawInstall = false;
    int lineNumber = 1;
    std::size_t counted = 0;
    for (const ProfileLine& line : ParseProfileText(bytes)) {
      lineNumber += static_cast<int>(
          std::count(bytes.begin() + static_cast<std::ptrdiff_t>(counted),
                     bytes.begin() + static_cast<std::ptrdiff_t>(line.begin), '\n'));
      counted = line.begin;
      if (line.blank) continue;
      const std::string name(line.name);
      const std::string text = bytes.substr(line.begin, line.end - line.begin);
      const auto first = text.find_first_not_of(" \t");
      if (first != std::string::npos && (text[first] == ';' || text[first] == '#')) continue;
      // A line that is not UTF-8 (the file saved in the PC's code page, as
      // Japanese Notepad saves "ANSI") is refused by its line and key before
      // any of it names a file or becomes a text: read as UTF-8 it would be
      // other names and texts than the author's. The byte is counted in the
      // value of a key, else in the line.
      if (!IsUtf8(text)) {
        const bool keyed = !line.section && line.value && IsUtf8(name);
        Add(keyed ? name : std::string(),
            WhyNotConvertible(keyed ? ProfileReturnedValue(*line.value) : text,
                              TextEncoding::kUtf8) +
                (toldNotUtf8_ ? std::string()
                              : "; the description is read as UTF-8 (or UTF-16 with a "
                                "byte-order mark): save it again as UTF-8 (Notepad: Save As, "
                                "Encoding \"UTF-8\")"),
            lineNumber);
        if (line.section) inInstall = false;
        toldNotUtf8_ = true;
        continue;
      }
      if (line.section) {
        inInstall = SameProfileName(name, kPatchSection);
        if (!inInstall) Add("[" + name + "]", "only the section [INSTALL] is read", lineNumber);
        if (inInstall && sawInstall) Add("[INSTALL]", "appears twice", lineNumber);
        sawInstall = sawInstall || inInstall;
        continue;
      }
      if (!inInstall) {
        Add(name, "outside the section [INSTALL]", lineNumber);
        continue;
      }
      if (!line.value) {
        Add(name, "has no '='", lineNumber);
        continue;
      }
      const std::string key = Upper(name);
      // FILEn.<platform>: FILEn's source for that platform.
      if (const auto dot = key.find('.'); dot != std::string::npos) {
        const std::int32_t file = KeyNumber(key.substr(0, dot), kFileStem);
        const std::string platform = name.substr(dot + 1);
        if (file == 0 || platform.empty() || platform.find_first_of("\\/:.") != std::string::npos) {
          Add(name, "not a key of the patch description", lineNumber);
          continue;
        }
        if (lines_.count(key)) {
          Add(key, "appears twice (first on line " + std::to_string(lines_[key]) + ")", lineNumber);
          continue;
        }
        lines_[key] = lineNumber;
        platformSources_[file][platform] = ProfileReturnedValue(*line.value);
        continue;
      }
      const bool scalar = std::find(std::begin(kPatchValueKeys), std::end(kPatchValueKeys), key) !=
                          std::end(kPatchValueKeys);
      std::map<std::int32_t, std::string>* list = nullptr;
      std::int32_t n = 0;
      if ((n = KeyNumber(key, kFileStem)) != 0) {
        list = &files_;
      } else if ((n = KeyNumber(key, kRegistryStem)) != 0) {
        list = &registries_;
      } else if (key == "PRODUCT_BITS") {
        if (lines_.count(key)) {
          Add(key, "appears twice (first on line " + std::to_string(lines_[key]) + ")", lineNumber);
          continue;
        }
        lines_[key] = lineNumber;
        const std::string bits = ProfileReturnedValue(*line.value);
        if (bits != "32" && bits != "64")
          Add(key,
              "'" + bits + "' is neither 32 nor 64 (is the product a 32-bit or a 64-bit program?)",
              lineNumber);
        productBits_ = bits == "64" ? 64 : bits == "32" ? 32 : 0;
        continue;
      } else if (key == kFileCountKey || key == kRegistryCountKey) {
        Add(key, "is counted from the numbered keys: leave it out", lineNumber);
        continue;
      } else if (!scalar) {
        Add(name, "not a key of the patch description", lineNumber);
        continue;
      }
      const std::string value = ProfileReturnedValue(*line.value);
      const bool repeated = list ? list->count(n) != 0 : values_.count(key) != 0;
      if (repeated) {
        Add(key, "appears twice (first on line " + std::to_string(lines_[key]) + ")", lineNumber);
        continue;
      }
      lines_[key] = lineNumber;
      if (list)
        (*list)[n] = value;
      else
        values_[key] = value;
    }
    if (!sawInstall) Add("[INSTALL]", "section missing", 0);
  }

  // The value as the tool will hold it: Shift-JIS, short enough to be read.
  std::string Plain(const std::string& key, const std::string& utf8) {
    const auto sjis = ConvertText(utf8, TextEncoding::kUtf8, TextEncoding::kShiftJis);
    if (!sjis) {
      Add(key, WhyNotConvertible(utf8, TextEncoding::kShiftJis));
      return std::string();
    }
    if (sjis->size() > kMaxPlainBytes)
      Add(key, "longer than the 510 bytes whose encoded form the tool can read");
    return *sjis;
  }

  // A FILEn or REGISTRYn line as the tool will hold it: the tool hands its
  // names to Windows' ANSI functions as they are, so they are stored in the
  // ANSI code page of the PCs the patch is for.
  std::string Name(const std::string& key, const std::string& utf8) {
    if (IsAscii(utf8)) return Plain(key, utf8);
    if (codePage_ == 0) {
      Add(key, "'" + utf8 +
                   "' has a name that is not ASCII: the tool reads names in the PC's ANSI code "
                   "page, so the patch works only on PCs of the code page it is built for; say "
                   "which with --codepage 932 (Japanese) or --codepage 1252 (Western European), "
                   "or give the file an ASCII name");
      return std::string();
    }
    const auto bytes = ConvertCodePage(utf8, kCodePageUtf8, codePage_);
    if (!bytes) {
      Add(key, WhyNotConvertible(utf8, TextEncoding::kAnsi, codePage_) +
                   ": the tool could not name it on those PCs");
      return std::string();
    }
    if (bytes->size() > kMaxPlainBytes)
      Add(key, "longer than the 510 bytes whose encoded form the tool can read");
    return *bytes;
  }

  void AddList(PlainDescription& description, const std::string& stem, const char* countKey,
               const std::map<std::int32_t, std::string>& list) {
    const std::int32_t count = list.empty() ? 0 : list.rbegin()->first;
    description.values.emplace_back(countKey, std::to_string(count));
    if (stem == kFileStem)
      for (const auto& [n, sources] : platformSources_)
        if (list.count(n) == 0)
          for (const auto& platform : sources)
            Add(NumberedKey(kFileStem, n) + "." + platform.first,
                "a source for a platform of " + NumberedKey(kFileStem, n) + ", which is not given");
    for (std::int64_t n = 1; n <= count; ++n) {
      const std::string key = NumberedKey(stem, n);
      const auto found = list.find(static_cast<std::int32_t>(n));
      if (found == list.end()) {
        // One problem for each run of missing numbers, however long.
        const std::int64_t last = list.lower_bound(static_cast<std::int32_t>(n))->first - 1;
        Add(last == n ? key : key + " to " + NumberedKey(stem, last),
            "missing: " + NumberedKey(stem, 1) + " to " + NumberedKey(stem, count) +
                " must all be there; number the keys from 1 without gaps");
        n = last;
        continue;
      }
      if (stem == kFileStem)
        description.values.emplace_back(key,
                                        FileLine(description, found->first, key, found->second));
      else
        description.values.emplace_back(key, RegistryLine(key, found->second));
    }
  }

  // A source named relative to the description, or nullopt after a problem.
  // A shifted file is never taken from a built patch folder's SET\<platform>\:
  // it is stored shifted already, and would be shifted twice.
  std::optional<std::filesystem::path> Source(const std::string& key, std::string relative,
                                              const std::string& mode) {
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path source = folder_ / HostPath(relative);
    std::error_code error;
    if (!std::filesystem::is_regular_file(source, error)) {
      Add(key, "source " + relative +
                   (std::filesystem::is_directory(source, error)
                        ? " is a folder: a FILE line names one file (kvrPack diff writes a line "
                          "for each file of a tree)"
                        : " not found"));
      return std::nullopt;
    }
    if (FileModeOf(mode) != FileMode::kShifted) return source;
    const std::filesystem::path set = source.lexically_normal().parent_path();
    if (set.parent_path().filename() == "SET" &&
        std::filesystem::exists(set.parent_path().parent_path() / kPatchIniName, error)) {
      Add(key, "source " + relative +
                   " is a stored file of a patch folder, shifted already: give the original file");
      return std::nullopt;
    }
    return source;
  }

  // The same file stored the same way for every platform.
  static bool SameSource(const SourceFile& a, const SourceFile& b) {
    std::error_code error;
    if (a.mode != b.mode || !std::filesystem::equivalent(a.source, b.source, error) ||
        a.platformSources.size() != b.platformSources.size())
      return false;
    for (const auto& [platform, path] : a.platformSources) {
      const auto other = b.platformSources.find(platform);
      if (other == b.platformSources.end() ||
          !std::filesystem::equivalent(path, other->second, error))
        return false;
    }
    return true;
  }

  // mode,source,destination: the source becomes its name under SET\<platform>\,
  // its own file name unless another source has taken that name.
  std::string FileLine(PlainDescription& description, std::int32_t n, const std::string& key,
                       const std::string& utf8) {
    const auto fields = SplitFields(utf8, 4);
    if (fields.size() != 3) {
      Add(key, fields.size() < 3 ? "needs mode,source,destination"
                                 : "has more than mode,source,destination (a comma in a name?)");
      return std::string();
    }
    const std::string mode(fields[0]);
    SourceFile file;
    file.mode = mode;
    const std::optional<std::filesystem::path> source = Source(key, std::string(fields[1]), mode);
    if (!source) return std::string();
    file.source = *source;
    for (const auto& [platform, relative] : platformSources_[n]) {
      const auto platformSource = Source(key + "." + platform, relative, mode);
      if (!platformSource) return std::string();
      file.platformSources[platform] = *platformSource;
    }
    // Stored names are one folder, and Windows does not tell letter cases apart.
    const std::filesystem::path name = source->filename();
    std::string stored = Utf8Of(name);
    for (int k = 2;; ++k) {
      const auto at = storedAt_.find(Upper(stored));
      if (at == storedAt_.end()) break;
      if (SameSource(description.sources[at->second], file))
        return Name(key, mode + "," + stored + "," + std::string(fields[2]));
      stored = Utf8Of(name.stem()) + "-" + std::to_string(k) + Utf8Of(name.extension());
    }
    file.storedName = stored;
    storedAt_.emplace(Upper(stored), description.sources.size());
    description.sources.push_back(file);
    return Name(key, mode + "," + stored + "," + std::string(fields[2]));
  }

  std::string RegistryLine(const std::string& key, const std::string& utf8) {
    if (const std::string why = WhyRegistryFieldsShift(utf8); !why.empty()) {
      Add(key, why);
      return std::string();
    }
    const auto fields = SplitFields(utf8, 6);
    if (fields.size() != 5) {
      Add(key, fields.size() < 5 ? "needs mode,hive,key,value name,value data"
                                 : "has more than five fields: the tool keeps only the first five");
      return std::string();
    }
    return Name(key, utf8);
  }

  std::string path_;
  std::filesystem::path folder_;  // the description's folder, absolute: sources are named from it
  std::vector<Problem>& problems_;
  std::map<std::string, std::string> values_;
  std::map<std::int32_t, std::string> files_, registries_;
  std::map<std::string, int> lines_;
  std::map<std::int32_t, std::map<std::string, std::string>>
      platformSources_;                          // n -> platform -> source
  std::map<std::string, std::size_t> storedAt_;  // upper-case stored name -> its source
  int productBits_ = 0;
  bool toldNotUtf8_ = false;  // the first line that is not UTF-8 says how to save the file
  int codePage_ = 0;          // of the names; 0: not given, and the texts are not Japanese
};

}  // namespace

std::optional<PlainDescription> ReadPlainDescription(const std::string& path,
                                                     std::vector<Problem>& problems,
                                                     bool& unreadable, int codePage) {
  return Reader(path, problems, codePage).Run(unreadable);
}

const std::filesystem::path& SourceFile::SourceFor(const std::string& platform) const {
  for (const auto& [name, path] : platformSources)
    if (SamePlatform(name, platform)) return path;
  return source;
}

bool SamePlatform(const std::string& a, const std::string& b) {
  return Upper(a) == Upper(b);
}

std::string EncodedPatchIni(const PlainDescription& description) {
  std::string text = "[" + std::string(kPatchSection) + "]\r\n";
  for (const auto& [key, plain] : description.values)
    text += key + "=" + EncodeValue(plain) + "\r\n";
  return text;
}

}  // namespace kvr::pack
