// The PC that the whole-run tests start from: the product installed in C:\K
// at patch level 2 (its install information C:\WINDOWS\Kovra.ini), and the
// tool in C:\patch with a patch that brings level 3, replacing files under
// C:\K and quoting REG_SZ values of one key. Each test says which files and
// values; everything else is the same for all.
#pragma once

#include <string>
#include <vector>

#include "EncodedIni.h"
#include "FakePlatform.h"

namespace kvr::testing {

inline constexpr char kTypicalInstallInfo[] = "C:\\WINDOWS\\Kovra.ini";
inline constexpr char kTypicalPatchIni[] = "C:\\patch\\kvrIni.ini";
inline constexpr char kTypicalKey[] = "SOFTWARE\\Kovra\\Studio";

// One file the patch replaces.
struct TypicalFile {
  bool shifted = false;     // mode 1: stored with every byte plus one
  std::string name;         // the source's name under C:\patch\SET\x86
  std::string destination;  // relative to C:\K
  std::string newBytes;     // what the run installs
  std::string oldBytes;     // what is installed before; empty: nothing
  FileTimes sourceTimes{};
  FileTimes oldTimes{};
};

// A REG_SZ value under kTypicalKey, in HKEY_LOCAL_MACHINE, that the patch quotes.
struct TypicalValue {
  std::string name;
  std::string data;
};

struct TypicalPc {
  std::vector<TypicalFile> files;
  std::vector<TypicalValue> values;
  std::vector<IniEntry> moreInstallInfo;  // keys after the four the tool reads
  std::vector<IniEntry> moreDescription;  // keys after PTNO in the patch description
  int fileCount = -1;                     // FILES as written; -1: as many as there are files

  // The patch description alone: INSTALL with the patch's values, FILES,
  // every FILEn, REGISTRIES and every REGISTRYn.
  void PutDescription(fake::FakePlatform& pc) const;
  // The description, the sources, the installed files, the install
  // information and the values.
  void Install(fake::FakePlatform& pc) const;
  // Each destination as the run writes it (C:\K\...).
  static std::string Destination(const TypicalFile& file);
};

// A plain a.dll and a shifted b.dat in bin\ ("old a" -> "new a", "old b" ->
// "new b") and the value Path ("C:\K\k.exe").
TypicalPc SmallTypicalPc();

// Every byte plus one, modulo 256: how a mode 1 source is stored.
std::string Shifted(std::string plain);

// The plain value of `key` in the install information's LICENSE section;
// "<undecodable>" when it does not decode.
std::string InstalledValue(fake::FakePlatform& pc, const char* key);

}  // namespace kvr::testing
