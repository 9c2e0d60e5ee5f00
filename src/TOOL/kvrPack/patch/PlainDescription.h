// The plain patch description a patch author edits: section [INSTALL] with
// the keys of kvrIni.ini, values in clear UTF-8 text, each FILEn naming a real
// source file (relative to the description), counts left out. Lines starting
// with ';' or '#' are comments. The text is UTF-8, or UTF-16 when it starts
// with a byte-order mark (as Notepad saves "Unicode"); any other line that is
// not UTF-8 is refused by its line and key.
//
//   [INSTALL]
//   TARGET=0
//   MODULE_TYPE=0
//   MODULE_NM=修正パッチ 3
//   PTNO=3
//   FILE1=1,files/engine.dll,bin\engine.dll
//   FILE1.x64=files/x64/engine.dll          (FILE1's source for platform x64)
//   REGISTRY1=0,HKEY_LOCAL_MACHINE,SOFTWARE\Kovra,AppPath,-
//   PRODUCT_BITS=64                         (kvrPack's own: the product is 64-bit)
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "patch/Problem.h"

namespace kvr::pack {

// One replacement file: how it is stored and where it comes from.
struct SourceFile {
  std::string mode;  // "0" plain, "1" stored with one added to every byte
  std::filesystem::path source;
  std::map<std::string, std::filesystem::path> platformSources;  // platform -> its own source
  std::string storedName;  // its name under SET\<platform>\ (UTF-8)

  // The source stored for `platform`; letter case does not count, as in
  // Windows' folder names.
  const std::filesystem::path& SourceFor(const std::string& platform) const;
};

struct PlainDescription {
  // Every kvrIni.ini key with its plain value in Shift-JIS, in the order the
  // tool reads them, FILES and REGISTRIES derived from the numbered keys.
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<SourceFile> sources;   // one per stored name
  std::map<std::string, int> lines;  // the line of each key given, by its upper-case name
  // PRODUCT_BITS, kvrPack's own key (not written to kvrIni.ini): 32 or 64
  // when the author says which the product is, 0 when not given.
  int productBits = 0;
  // The ANSI code page the names of the FILEn and REGISTRYn lines are stored
  // in: the one given, else 932 when the texts are Japanese (implied), else 0
  // (names must then be ASCII).
  int codePage = 0;
  bool codePageImplied = false;
};

// True when two platform names name one SET\<platform>\ folder on Windows.
bool SamePlatform(const std::string& a, const std::string& b);

// Reads and converts the description. nullopt with every problem found, each
// naming its key and line; `unreadable` is set when the file itself cannot be read.
// Texts are stored in Shift-JIS, the tool's own; names (the FILEn and
// REGISTRYn lines) in `codePage`, the ANSI code page of the PCs the patch is
// for (0: not given, see PlainDescription::codePage), because the tool hands
// them to Windows as they are.
std::optional<PlainDescription> ReadPlainDescription(const std::string& path,
                                                     std::vector<Problem>& problems,
                                                     bool& unreadable, int codePage = 0);

// kvrIni.ini for these values: [INSTALL] and one encoded "KEY=value" line
// each, CR LF line ends.
std::string EncodedPatchIni(const PlainDescription& description);

}  // namespace kvr::pack
