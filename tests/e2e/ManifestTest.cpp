// The real kvrPatch.exe on a patch folder built by kvrPack.exe whose largest
// source was cut short after the build: the run is refused (exit code 5)
// before anything on the PC changes, and the record names the source with the
// size and SHA-256 the manifest lists and the ones found.
//
// Disabled until the tool checks each source against the manifest while it
// stages it; enable it with that change.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "PackRun.h"
#include "Patch.h"

namespace kvr::e2e {
namespace {

// Every file under `folder` with its last-write time, size and a hash of its
// bytes.
std::map<std::string, std::string> FilesUnder(const std::string& folder) {
  std::map<std::string, std::string> files;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      files.merge(FilesUnder(path));
    } else {
      const std::string bytes = ReadFileBytes(path).value_or("<unreadable>");
      files[path] = std::to_string(found.ftLastWriteTime.dwHighDateTime) + ":" +
                    std::to_string(found.ftLastWriteTime.dwLowDateTime) + ", " +
                    std::to_string(bytes.size()) + " bytes, hash " +
                    std::to_string(std::hash<std::string>()(bytes));
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return files;
}

TEST(SourceManifest, ASourceCutShortAfterTheBuildIsRefusedBeforeAnythingChanges) {
  Scenario scenario("manifest");
  const std::string folder = scenario.folder();
  const std::string installDir = folder + "\\product";
  const std::string patch = folder + "\\patch";
  const std::string engine = std::string("MZ\x00\x01\xfe\xff", 6) + std::string(3000, '\x42');

  MakeFolders(folder + "\\src\\files");
  WriteFileBytes(folder + "\\src\\files\\readme.txt", "new readme");
  WriteFileBytes(folder + "\\src\\files\\engine.dll", engine);
  WriteFileBytes(
      folder + "\\src\\patch.txt",
      "[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=P3\nMODULE_NM_E=Patch 3\nVERSION=10.0\n"
      "PTNO=3\n"
      "FILE1=0,files/readme.txt,doc\\readme.txt\n"
      "FILE2=1,files/engine.dll,bin\\engine.dll\n");
  const PackResult built = RunKvrPack(
      {"build", "--tool", ProgramFolder() + "\\kvrPatch.exe", folder + "\\src\\patch.txt", patch},
      folder);
  ASSERT_EQ(built.code, 0u) << built.err;

  RemoveProductInfos();
  MakeFolders(installDir + "\\doc");
  MakeFolders(installDir + "\\bin");
  WriteFileBytes(installDir + "\\doc\\readme.txt", "old readme");
  WriteFileBytes(installDir + "\\bin\\engine.dll", "old engine");
  WriteProductInfo("Kovra.ini", {Enc("VERSION", "10.0"), Enc("PLATFORM", "x86"), Enc("PTNO", "2"),
                                 Enc("ORSA_INST", kOrsaNotInstalled), Enc("DIR", installDir)});

  // Damage on the way: the largest source loses its last byte.
  const std::string source = patch + "\\SET\\x86\\engine.dll";
  const std::string stored = ReadFileBytes(source).value_or("");
  ASSERT_EQ(stored.size(), 3006u);
  ASSERT_TRUE(WriteFileBytes(source, stored.substr(0, 3005)));

  const std::map<std::string, std::string> before = FilesUnder(installDir);
  const std::string infoBefore = ReadFileBytes(WindowsDirectory() + "\\Kovra.ini").value_or("");
  const std::size_t recordBefore = RecordText().size();
  auto tool = RunningProgram::Start("\"" + patch + "\\kvrPatch.exe\" /Silent");
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(tool->WaitForExitWithoutBox(), std::optional<DWORD>(5u));

  // Nothing changed and nothing was left behind: no staged file either.
  EXPECT_EQ(FilesUnder(installDir), before);
  EXPECT_EQ(ReadFileBytes(WindowsDirectory() + "\\Kovra.ini"), infoBefore);
  EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "2");

  const std::string record = RecordText().substr(recordBefore);
  EXPECT_NE(record.find("SET\\x86\\engine.dll: 3006 bytes, SHA-256 "
                        "ea9633d61748dff737e494cee2032714998d57d613c99af81c0c51c87a955742 "
                        "expected; 3005 bytes, SHA-256 "
                        "e0ab96f22b1217dc9cd93d00f3d44f31ddd42cd0e6aaff228a79d5291ecf5feb found"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find("exit code 5:"), std::string::npos) << record;

  // The same folder repaired applies.
  ASSERT_TRUE(WriteFileBytes(source, stored));
  auto repaired = RunningProgram::Start("\"" + patch + "\\kvrPatch.exe\" /Silent");
  ASSERT_TRUE(repaired.has_value());
  EXPECT_EQ(repaired->WaitForExitWithoutBox(), std::optional<DWORD>(0u));
  EXPECT_EQ(ReadFileBytes(installDir + "\\bin\\engine.dll"), engine);
  RemoveProductInfos();
}

}  // namespace
}  // namespace kvr::e2e
