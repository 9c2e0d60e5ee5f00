// A patch folder examined as the tool will read it: kvrIni.ini and the
// replacement files under SET\<platform>\.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/HostPlatform.h"
#include "patch/Problem.h"

namespace kvr::pack {

struct CheckOptions {
  // The SET\<platform>\ folders to look at; every folder under SET when none
  // is given. Letter case does not count.
  std::vector<std::string> platforms;
  // 32 or 64 when the author has said whether the product is a 32-bit or a
  // 64-bit program (which registry view its keys are in); 0 when not said,
  // and then what the folder's kvrPack.built records of the description.
  int productBits = 0;
  // The ANSI code page of the PCs the patch is for, when said (932, 1252);
  // 0 when not said. Names that are not ASCII work only on PCs of the code
  // page they are stored in (kvrPack.built records it; 932 when it does not):
  // a warning says so when the code page is not said, an error when another
  // one is.
  int codePage = 0;
  // An install tree of the product as PCs have it (UTF-8 host path), or
  // empty: every destination's folder must be in it.
  std::string productTree;
  // The lines of the keys in the plain description the folder was built
  // from, by upper-case key: problems name these lines instead of those of
  // kvrIni.ini. Not given: kvrIni.ini's.
  std::optional<std::map<std::string, int>> lines = std::nullopt;
};

// Every problem of the patch folder `folder` (UTF-8 host path), each with the
// kvrIni.ini key it concerns: values that do not decode, counts that do not
// match the numbered keys, list lines with missing fields or fields too wide,
// registry lines with an empty field (which the tool does not see: it reads
// the fields after it one place early), unknown modes and hives, sources
// missing under SET\<platform>\ for each of `platforms` (every folder under
// SET when none is given), paths that would not fit, a TARGET that is not 0
// to 3, keys the tool does not read, numbers that are not numbers, a level of
// 0 or less, names Windows cannot hold, destinations that leave the install
// directory or are given twice (and, with a product tree, whose folder is not
// in it or that are folders in it), registry key paths the tool cannot open,
// names stored in another code page than the PCs'; warnings for names that
// work only on PCs of one code page, a destination folder spelled two ways
// (letter case), a missing or unusable kvrPatch.exe (an error with --strict),
// for HKEY_CURRENT_USER and for 64-bit registry paths a 32-bit product would
// not use.
// Last, the tool's own loader reads the description; its refusal is a problem
// too. Without errors only when the tool loads the description.
std::vector<Problem> CheckPatchFolder(HostPlatform& host, const std::string& folder,
                                      const CheckOptions& options);

}  // namespace kvr::pack
