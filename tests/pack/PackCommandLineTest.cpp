// The conventions every command follows: -h and --help, --version,
// --opt=value beside --opt value, "--" ending the options, and the exit codes
// --help lists.
#include "PackFixture.h"
#include "Version.h"

namespace kvr::pack {
namespace {

class PackCommandLineTest : public PackFixture {};

TEST_F(PackCommandLineTest, EveryCommandFollowsTheConventions) {
  Put("windows/Kovra.ini", "");
  for (const char* key : {"VERSION", "PTNO", "DIR"})
    ASSERT_EQ(Run({"set", Path("windows/Kovra.ini"), "LICENSE", key, "3"}).code, 0);
  const struct {
    std::vector<std::string> args;
    int code;
    const char* out;  // the start of stdout
  } cases[] = {
      {{"--version"}, 0, "kvrPack " KVR_VERSION_DOTS "\n"},
      {{"-h"}, 0, "kvrPack: the companion"},
      {{"check", "-h"}, 0, "usage: kvrPack check"},
      {{"build", "x", "--help", "y"}, 0, "usage: kvrPack build"},
      {{"help", "level"}, 0, "usage: kvrPack level"},
      {{"help", "nothing"}, 2, ""},
      {{"show", "--", "-h"}, 3, ""},  // a file named -h, which is missing
      {{"encode", "--", "--raw"}, 0, ")P%*58282__)\n"},
      {{"encode", "--raw=1", "x"}, 2, ""},
      {{"check", "--platform=x64", Path("nowhere")}, 3, ""},
      {{"check", "--platform"}, 2, ""},
      {{"level", "--windows-dir=" + Path("windows"), "--patch=3"}, 0, "detected:"},
      {{"level", "--windows-dir", Path("windows"), "--patch", "4"}, 1, ""},
      {{"level", "--windows-dir", Path("windows"), "-p", "3"}, 0, "detected:"},
      {{"encode", "-p"}, 0, "8_:?WT"},  // a short form the command does not have is text
      {{"level", "--windows-dir=" + Path("none"), "--patch=3"}, 4, ""},
      {{"level", "--target=5", "--windows-dir=x"}, 2, ""},
      {{"encode", "--json", "x"}, 2, ""},  // --json only where a command declares it
      {{"detection", Path("windows")}, 2, ""},
      {{"detection", "--intune", "--configmgr", Path("windows")}, 2, ""},
      {{"detection", "--intune", Path("nowhere")}, 3, ""},
      {{"detection", "--intune", Path("windows")}, 1, ""},  // no kvrIni.ini there
      {{"detection", "--intune", "--requirement", "--uninstall", Path("windows")}, 2, ""},
  };
  for (const auto& c : cases) {
    const PackRun run = Run(c.args);
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    EXPECT_EQ(run.code, c.code) << line << "\n" << run.err;
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << line << "\n" << run.out;
  }
  // Every command has its own help with an example.
  for (const char* command : {"encode", "decode", "show", "set", "build", "check", "level", "diff",
                              "plan", "verify", "detection"}) {
    const PackRun run = Run({"help", command});
    EXPECT_EQ(run.out.rfind(std::string("usage: kvrPack ") + command, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nexample:\n  kvrPack " + std::string(command)), std::string::npos)
        << run.out;
  }
}

}  // namespace
}  // namespace kvr::pack
