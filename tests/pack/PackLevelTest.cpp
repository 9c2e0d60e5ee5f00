// level: the install information by target kind, as the tool reads it, and
// the detection rule deployment systems run.
#include "PackFixture.h"

namespace kvr::pack {
namespace {

class PackLevelTest : public PackFixture {
 protected:
  void Install(const std::string& file,
               const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values)
      ASSERT_EQ(Run({"set", Path("windows/" + file), "LICENSE", key, value}).code, 0);
  }
  PackRun Level(std::vector<std::string> options) {
    std::vector<std::string> args = {"level", "--windows-dir", Path("windows")};
    args.insert(args.end(), options.begin(), options.end());
    return Run(args);
  }
};

TEST_F(PackLevelTest, ShowsTheInstallInformationAndDetectsTheLevel) {
  std::filesystem::create_directories(Path("windows"));
  Install("Kovra.ini", {{"VERSION", "10.0"},
                        {"PLATFORM", "x86"},
                        {"SPNO64", "1"},
                        {"PTNO", "2"},
                        {"ORSA_INST", "ORSA未インストール"},
                        {"DIR", "C:\\Kovra"}});
  const PackRun info = Level({});
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_EQ(info.out,
            "product       KOVRASTUDIO\n"
            "file          " +
                Path("windows/Kovra.ini") +
                "\n"
                "version       10.0\n"
                "platform      x86\n"
                "service pack  1\n"
                "patch level   2\n"
                "edition       ORSA未インストール (ORSA not installed)\n"
                "install dir   C:\\Kovra\n");

  // Detection: one line on stdout and exit code 0 only at or above the level.
  const struct {
    std::vector<std::string> options;
    int code;
    std::string out;
  } cases[] = {
      {{"--patch", "2"}, 0, "detected: KOVRASTUDIO patch level 2 (at least 2)\n"},
      {{"--patch", "3"}, 1, ""},
      {{"--service-pack", "1"}, 0, "detected: KOVRASTUDIO service pack 1 (at least 1)\n"},
      {{"--service-pack", "2"}, 1, ""},
      {{"--target", "3", "--patch", "-5"}, 4, ""},  // OrsaLogMng.ini is not there
      {{"--patch", "-5"}, 0, "detected: KOVRASTUDIO patch level 2 (at least -5)\n"},
      {{"--target", "2", "--patch", "1"}, 4, ""},  // OrsaCreator.ini is not there
      {{"--patch", "3x"}, 2, ""},
      // A patch of a service pack: a later service pack has it, an earlier one not.
      {{"--patch", "2", "--service-pack", "1"},
       0,
       "detected: KOVRASTUDIO service pack 1 patch level 2 (at least service pack 1 patch level "
       "2)\n"},
      {{"--patch", "3", "--service-pack", "1"}, 1, ""},
      {{"--patch", "9", "--service-pack", "0"},
       0,
       "detected: KOVRASTUDIO service pack 1 patch level 2 (at least service pack 0 patch level "
       "9)\n"},
      {{"--patch", "1", "--service-pack", "2"}, 1, ""},
      {{"--patch", "1", "--service-pack", "x"}, 2, ""},
      {{"--target", "4"}, 2, ""},
      {{"--zero-when-absent"}, 2, ""},
      // A requirement: True only at the patch's own service pack, exit 0 either way.
      {{"--service-pack", "1", "--requirement"}, 0, "True\n"},
      {{"--service-pack", "0", "--requirement"}, 0, "False\n"},
      {{"--service-pack", "2", "--requirement"}, 0, "False\n"},
      {{"--requirement"}, 0, "True\n"},
      {{"--target", "2", "--service-pack", "1", "--requirement"}, 0, "False\n"},
      {{"--patch", "2", "--requirement"}, 2, ""},
  };
  for (const auto& c : cases) {
    const PackRun run = Level(c.options);
    EXPECT_EQ(run.code, c.code) << c.options[0] << c.options.back();
    EXPECT_EQ(run.out, c.out) << c.options[0] << c.options.back();
  }
  // Absent as a success without a word, for systems that take any output or
  // a non-zero exit code for a failed detection.
  for (const std::vector<std::string>& absent :
       {std::vector<std::string>{"--patch", "3", "--zero-when-absent"},
        std::vector<std::string>{"--target", "2", "--patch=1", "--zero-when-absent"}}) {
    const PackRun run = Level(absent);
    EXPECT_EQ(run.code, 0) << absent[1];
    EXPECT_EQ(run.out + run.err, "") << absent[1];
  }
  Install("Kovra.ini", {{"PTNO", "3"}});
  EXPECT_EQ(Level({"--patch", "3"}).code, 0);
  EXPECT_EQ(Level({"--patch", "3", "--zero-when-absent"}).out,
            "detected: KOVRASTUDIO patch level 3 (at least 3)\n");
}

// Where the tool's own check refuses the patch (another version, the other
// edition), no rule detects it or requires it, whatever the level.
TEST_F(PackLevelTest, NoRuleAnswersYesWhereTheToolRefusesThePatch) {
  std::filesystem::create_directories(Path("windows"));
  Install("Kovra.ini", {{"VERSION", "10.0"},
                        {"SPNO64", "1"},
                        {"PTNO", "2"},
                        {"ORSA_INST", "ORSA未インストール"},
                        {"DIR", "C:\\Kovra"}});
  const std::string otherVersion =
      "KOVRASTUDIO version 10.0 is installed, the patch is for version 11.0\n";
  const std::string withOrsa =
      "KOVRASTUDIO the installed edition is without ORSA, the patch is for the product with it\n";
  const struct {
    std::vector<std::string> options;
    int code;
    std::string out, err;
  } cases[] = {
      {{"--target", "0", "--product-version", "10.0", "--patch", "2"},
       0,
       "detected: KOVRASTUDIO patch level 2 (at least 2)\n",
       ""},
      {{"--target", "0", "--product-version", "11.0", "--patch", "1"},
       1,
       "",
       "not detected: " + otherVersion},
      {{"--target", "0", "--product-version", "11.0", "--service-pack", "0", "--patch", "1"},
       1,
       "",
       "not detected: " + otherVersion},
      {{"--target", "0", "--product-version", "11.0", "--service-pack", "1"},
       1,
       "",
       "not detected: " + otherVersion},
      // Byte for byte, as the tool compares.
      {{"--product-version", "10.0 ", "--patch", "1"},
       1,
       "",
       "not detected: KOVRASTUDIO version 10.0 is installed, the patch is for version 10.0 \n"},
      {{"--target", "1", "--product-version", "10.0", "--patch", "1"},
       1,
       "",
       "not detected: " + withOrsa},
      {{"--target", "1", "--patch", "1", "--zero-when-absent"}, 0, "", ""},
      {{"--product-version", "9.0", "--patch", "1", "--zero-when-absent"}, 0, "", ""},
      // Without --target no edition is named, and none is refused.
      {{"--product-version", "10.0", "--patch", "2"},
       0,
       "detected: KOVRASTUDIO patch level 2 (at least 2)\n",
       ""},
      {{"--target", "0", "--product-version", "10.0", "--service-pack", "1", "--requirement"},
       0,
       "True\n",
       ""},
      {{"--target", "0", "--product-version", "11.0", "--service-pack", "1", "--requirement"},
       0,
       "False\n",
       "not required: version 10.0 is installed, the patch is for version 11.0\n"},
      {{"--target", "1", "--service-pack", "1", "--requirement"},
       0,
       "False\n",
       "not required: the installed edition is without ORSA, the patch is for the product with "
       "it\n"},
      {{"--target", "0", "--product-version", "10.0", "--requirement"}, 0, "True\n", ""},
      {{"--target", "2", "--product-version", "10.0", "--requirement"},
       0,
       "False\n",
       "not required: the product is not installed\n"},
      {{"--product-version", "10.0"}, 2, "", ""},
  };
  for (const auto& c : cases) {
    const PackRun run = Level(c.options);
    const std::string label = ::testing::PrintToString(c.options);
    EXPECT_EQ(run.code, c.code) << label << run.err;
    EXPECT_EQ(run.out, c.out) << label;
    if (c.code != 2) {
      EXPECT_EQ(run.err, c.err) << label;
    }
  }

  Install("Kovra.ini", {{"ORSA_INST", "ORSA"}});
  EXPECT_EQ(Level({"--target", "0", "--service-pack", "1", "--requirement"}).out, "False\n");
  EXPECT_EQ(Level({"--target", "1", "--service-pack", "1", "--requirement"}).out, "True\n");
  const PackRun json =
      Level({"--target", "0", "--product-version", "10.0", "--patch", "1", "--json"});
  EXPECT_EQ(json.code, 1);
  EXPECT_NE(json.out.find(R"("required": {"version": "10.0", "servicePack": null, )"
                          R"("patchLevel": 1, "fits": false, "detected": false})"),
            std::string::npos)
      << json.out;
}

// The uninstall side is printed only for a patch that keeps what it replaces:
// without REVERTIBLE=1 its /Revert answers 15 on every PC. The return codes
// tell a retry (the product did not quit, a restart is pending) from what no
// retry mends (not this patch's level, nothing kept).
TEST_F(PackLevelTest, TheUninstallSideIsPrintedOnlyForARevertiblePatch) {
  const struct {
    const char* revertible;  // nullptr: no such key
    int code;
  } cases[] = {{nullptr, 1}, {"0", 1}, {"1", 0}};
  const struct {
    const char* option;
    std::vector<std::string> lines;
  } systems[] = {
      {"--intune",
       {"uninstall command: kvrPatch.exe /Revert /Silent", "0 Success", "3 Retry", "350 Retry",
        "2 Failed", "14 Failed", "15 Failed"}},
      {"--configmgr",
       {"uninstall program: kvrPatch.exe /Revert /Silent", "0 Success (no reboot)", "3 Fast Retry",
        "350 Fast Retry", "2 Failure (no reboot)", "14 Failure (no reboot)",
        "15 Failure (no reboot)"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(Path("patch"));
    std::filesystem::create_directories(Path("patch"));
    std::vector<std::pair<std::string, std::string>> values = {
        {"TARGET", "0"}, {"MODULE_TYPE", "0"}, {"VERSION", "10.0"}, {"SPNO64", "1"}, {"PTNO", "3"}};
    if (c.revertible) values.emplace_back("REVERTIBLE", c.revertible);
    for (const auto& [key, value] : values)
      ASSERT_EQ(Run({"set", Path("patch/kvrIni.ini"), "INSTALL", key, value}).code, 0);
    for (const auto& system : systems) {
      const PackRun run = Run({"detection", system.option, "--uninstall", Path("patch")});
      const std::string what = std::string(system.option) +
                               " REVERTIBLE=" + (c.revertible ? c.revertible : "(none)") + "\n" +
                               run.out + run.err;
      EXPECT_EQ(run.code, c.code) << what;
      if (c.code != 0) {
        EXPECT_EQ(run.out, "") << what;
        EXPECT_NE(run.err.find("REVERTIBLE: not 1"), std::string::npos) << what;
        continue;
      }
      for (const std::string& line : system.lines)
        EXPECT_NE(run.out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << what;
    }
  }
}

TEST_F(PackLevelTest, ReadsTheFileOfEachTargetKindAndReportsWhatIsUnusable) {
  std::filesystem::create_directories(Path("windows"));
  Install("OrsaCreator.ini", {{"VERSION", "2.0"}, {"DIR", "C:\\Orsa"}});
  EXPECT_NE(Level({"--target", "2"}).out.find("product       インストーラ生成ソフト\n"),
            std::string::npos);
  Install("OrsaLogMng.ini", {{"VERSION", "1.0"}});
  const PackRun noDir = Level({"--target", "3"});
  EXPECT_EQ(noDir.code, 5);  // unusable, told apart from not installed (4)
  EXPECT_EQ(noDir.err, Path("windows/OrsaLogMng.ini") +
                           ": [LICENSE] DIR: missing or does not decode: the tool stops with exit "
                           "code 5\n");
  // The key the load stopped at is named, whichever it is.
  Install("OrsaLogMng.ini", {{"DIR", "C:\\Log"}, {"PTNO", "abc"}});
  const PackRun badLevel = Level({"--target", "3"});
  EXPECT_EQ(badLevel.code, 5);
  EXPECT_NE(badLevel.err.find(": [LICENSE] PTNO: missing or does not decode"), std::string::npos)
      << badLevel.err;
  const PackRun missing = Level({"--target", "0"});
  EXPECT_EQ(missing.code, 4);
  EXPECT_EQ(missing.err, Path("windows/Kovra.ini") + ": not installed (no install information)\n");
  EXPECT_EQ(Level({"--target", "3", "--patch", "1", "--zero-when-absent"}).code, 5);
  EXPECT_EQ(Run({"level"}).code, 2);  // natively the Windows directory must be given
}

}  // namespace
}  // namespace kvr::pack
