// kvrPack run in-process on a fresh temporary folder: write fixture files,
// run a command line, read what it printed and what it left on disk.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "host/HostPlatform.h"

namespace kvr::pack {

struct PackRun {
  int code = -1;
  std::string out, err;
};

class PackFixture : public ::testing::Test {
 protected:
  PackFixture() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root = std::filesystem::temp_directory_path() /
           ("kvrpack-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  ~PackFixture() override { std::filesystem::remove_all(root); }

  // `terminal`: run as if stderr were a terminal.
  PackRun Run(const std::vector<std::string>& args, bool terminal = false) {
    const auto host = MakeHostPlatform();
    std::ostringstream out, err;
    PackRun run;
    run.code = RunPack(args, out, err, *host, terminal);
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // Writes `bytes` at root/relative, creating folders; returns the full path.
  std::string Put(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::string Path(const std::string& relative) const { return (root / relative).string(); }
  std::string Read(const std::string& relative) const {
    std::ifstream in(root / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(root / relative);
  }

  // The two-file sample patch (a readme copied plainly, `engine` stored
  // shifted) as src/patch.txt with its sources.
  void PutTwoFileSample(const std::string& engine) {
    Put("src/files/readme.txt", "new readme\r\n");
    Put("src/files/engine.dll", engine);
    Put("src/patch.txt",
        "[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=P3\nMODULE_NM_E=Patch 3\n"
        "VERSION=10.0\nPTNO=3\n"
        "FILE1=0,files/readme.txt,doc\\readme.txt\n"
        "FILE2=1,files/engine.dll,bin\\engine.dll\n");
  }

  // The lines of the sample description the build tests start from, up to
  // its file list (line 12); each fixture adds its registry line.
  static std::vector<std::string> SampleDescriptionLines() {
    return {"; demo patch",
            "[INSTALL]",
            "TARGET=0",
            "MODULE_TYPE=0",
            "MODULE_NM=修正パッチ 3",
            "MODULE_NM_E=Patch 3",
            "VERSION=10.0",
            "VERSION_DISP=Version 10.0",
            "SPNO64=1",
            "PTNO=3",
            "FILE1=0,files/readme.txt,doc\\readme.txt",
            "FILE2=1,files\\engine.dll,bin\\engine.dll"};
  }

  // The smallest bytes that start like a Windows program and, with a
  // version record's FileDescription `name`, like the tool.
  static std::string MinimalExe(const std::string& name = "kvrPatch") {
    std::string bytes(0x44, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = 0x40;
    bytes.replace(0x40, 2, "PE");
    if (name.empty()) return bytes;
    for (const std::string& text : {std::string("FileDescription"), name}) {
      for (const char c : text) bytes += std::string{c, '\0'};
      bytes += std::string(4, '\0');  // its 0 unit, then padding
    }
    return bytes;
  }

  std::filesystem::path root;
};

}  // namespace kvr::pack
