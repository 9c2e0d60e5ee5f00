// plan and verify on this PC (natively: the local file system, no registry and
// no windows): plan predicts the exit code of the tool's silent run and
// changes nothing; verify says how much of the patch is in place. With
// --revert the same for the way back, against the real /Revert run on the
// same folders.
#include <sys/stat.h>

#include <map>

#include "FakePlatform.h"
#include "PackFixture.h"
#include "Run.h"
#include "cli/PatchOnThisPc.h"
#include "settings/RunContext.h"
#include "steps/KeptCopy.h"

namespace kvr::pack {
namespace {

class PackPlanTest : public PackFixture {
 protected:
  PackPlanTest() {
    engine = std::string("MZ\x00\x01\xfe\xff", 6) + std::string(3000, '\x7f');
    PutTwoFileSample(engine);
    Reset();
  }

  // The PC the patch fits: the product at level 2, its old files.
  void Reset() {
    ::chmod(Path("product/doc/readme.txt").c_str(), 0644);
    std::filesystem::remove_all(Path("product"));
    Put("product/doc/readme.txt", "old readme");
    Put("product/bin/engine.dll", "old engine");
    std::filesystem::remove_all(Path("windows"));
    std::filesystem::create_directories(Path("windows"));
    Install({{"VERSION", "10.0"},
             {"PLATFORM", "x86"},
             {"PTNO", "2"},
             {"ORSA_INST", "ORSA未インストール"},
             {"DIR", *MakeHostPlatform()->SeamPath(Path("product"))}});
    ASSERT_EQ(Run({"build", "--force", Path("src/patch.txt"), Path("patch")}).code, 0);
  }

  void Install(const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values)
      ASSERT_EQ(Run({"set", Path("windows/Kovra.ini"), "LICENSE", key, value}).code, 0);
  }
  PackRun Command(const char* command) {
    return Run({command, "--windows-dir", Path("windows"), Path("patch")});
  }
  // Every file under root with its bytes and permissions.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const auto relative = entry.path().lexically_relative(root).string();
      files[relative] =
          std::to_string(static_cast<int>(entry.status().permissions())) +
          (entry.is_regular_file() ? " " + std::to_string(std::hash<std::string>()(Read(relative)))
                                   : " folder");
    }
    return files;
  }

  std::string engine;
};

// One row per way a run ends: the code plan predicts, with nothing changed.
TEST_F(PackPlanTest, PlanPredictsTheToolsExitCodeAndChangesNothing) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    int code;
    const char* says;
  } rows[] = {
      {"fits", [] {}, 0, "file 2        " /* listed */},
      {"another version",
       [&] {
         Install({{"VERSION", "9.0"}});
       },
       1, "version 9.0 is installed"},
      {"already applied",
       [&] {
         Install({{"PTNO", "3"}});
       },
       12, "already applied"},
      {"other edition",
       [&] {
         Install({{"ORSA_INST", "ORSA"}});
       },
       10, "edition without ORSA"},
      {"not installed", [&] { std::filesystem::remove(Path("windows/Kovra.ini")); }, 4,
       "not installed"},
      {"patch description missing", [&] { std::filesystem::remove(Path("patch/kvrIni.ini")); }, 5,
       "cannot load"},
      // The built folder has a manifest: a source it lists that is gone, or
      // one of another platform it does not list, is refused as the folder's
      // damage before any file is looked at.
      {"source missing", [&] { std::filesystem::remove(Path("patch/SET/x86/engine.dll")); }, 5,
       "SET\\x86\\engine.dll: listed in kvrPatch.sha256 but missing"},
      {"other platform",
       [&] {
         Install({{"PLATFORM", "x64"}});
       },
       // A missing source, not a damaged folder: the copy is not the fault.
       2,
       "the source SET\\x64\\readme.txt is missing: the patch has no files for this PC's "
       "platform x64"},
      {"source altered after the build", [&] { Put("patch/SET/x86/engine.dll", "altered"); }, 5,
       "its source is not the file kvrPatch.sha256 lists"},
      {"already applied: nothing is listed as changed",
       [&] {
         Install({{"PTNO", "3"}});
       },
       12, "none: the run stops at the checks"},
      {"destination folder missing", [&] { std::filesystem::remove_all(Path("product/bin")); }, 2,
       "engine.dll: cannot be written: its folder is missing"},
      {"destination read-only", [&] { ::chmod(Path("product/doc/readme.txt").c_str(), 0444); }, 2,
       "readme.txt: cannot be written: it is read-only"},
      {"destination is a folder",
       [&] {
         std::filesystem::remove(Path("product/bin/engine.dll"));
         std::filesystem::create_directories(Path("product/bin/engine.dll"));
       },
       2, "engine.dll: cannot be written: it is a folder"},
  };
  const auto clean = Snapshot();
  for (const auto& row : rows) {
    row.arrange();
    const auto before = Snapshot();
    const PackRun run = Command("plan");
    EXPECT_EQ(run.code, row.code) << row.name << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(row.says), std::string::npos) << row.name << "\n" << run.out;
    // A run that stops changes nothing, and the plan says none will change.
    if (row.code != 0) {
      for (const char* promise : {"will be replaced", "will be created", "will be recorded"})
        EXPECT_EQ(run.out.find(promise), std::string::npos) << row.name << "\n" << run.out;
    }
    EXPECT_NE(run.out.find("predicted     exit code " + std::to_string(row.code)),
              std::string::npos)
        << row.name;
    EXPECT_EQ(Snapshot(), before) << row.name;
    Reset();
    EXPECT_EQ(Snapshot().size(), clean.size()) << row.name;
  }
  EXPECT_EQ(Run({"plan", Path("patch")}).code, 13);  // natively the Windows directory is needed
}

// verify counts what is in place; 0 only for the whole patch with its level.
TEST_F(PackPlanTest, VerifyTellsAPartialApplicationFromAWholeOne) {
  const auto shifted = [&] {
    std::string bytes = engine;
    for (char& c : bytes) c = static_cast<char>(c + 1);
    return bytes;
  };
  const struct {
    const char* name;
    std::function<void()> arrange;
    int code;
    const char* files;
    const char* verdict;
  } rows[] = {
      {"nothing yet", [] {}, 1, "0 of 2 in place", "not applied"},
      {"first file only", [&] { Put("product/doc/readme.txt", "new readme\r\n"); }, 1,
       "1 of 2 in place", "partly applied"},
      {"second file still shifted", [&] { Put("product/bin/engine.dll", shifted()); }, 1,
       "1 of 2 in place", "partly applied"},
      {"both files, level not recorded", [&] { Put("product/bin/engine.dll", engine); }, 1,
       "2 of 2 in place", "partly applied"},
      {"applied",
       [&] {
         Install({{"PTNO", "3"}});
       },
       0, "2 of 2 in place", "applied"},
      {"a file removed later", [&] { std::filesystem::remove(Path("product/bin/engine.dll")); }, 1,
       "1 of 2 in place", "PTNO records patch level 3 but not all of the patch is in place"},
      {"a later patch installed",
       [&] {
         Install({{"PTNO", "5"}});
       },
       0, "1 of 2 in place", "a later patch level 5 is installed: this patch is covered by it"},
  };
  for (const auto& row : rows) {
    row.arrange();
    const PackRun run = Command("verify");
    EXPECT_EQ(run.code, row.code) << row.name << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(std::string("files         ") + row.files), std::string::npos)
        << row.name << "\n"
        << run.out;
    EXPECT_NE(run.out.find(std::string("verdict       ") + row.verdict), std::string::npos)
        << row.name << "\n"
        << run.out;
  }
  // A mode the tool does not know installs nothing: its file is never taken
  // for one in place, whatever its bytes.
  ASSERT_EQ(
      Run({"set", Path("patch/kvrIni.ini"), "INSTALL", "FILE2", "2,engine.dll,bin\\engine.dll"})
          .code,
      0);
  Put("product/bin/engine.dll", engine);
  const PackRun unknown = Command("verify");
  EXPECT_NE(unknown.out.find("its mode is not 0 or 1"), std::string::npos) << unknown.out;
  EXPECT_NE(unknown.out.find("files         1 of 2 in place"), std::string::npos) << unknown.out;
  std::filesystem::remove(Path("windows/Kovra.ini"));
  EXPECT_EQ(Command("verify").code, 4);
}

// A patch of service pack 1 on PCs of each service pack: plan predicts what
// the tool does (it compares patch levels only) and warns; verify tells
// what is missing from what a later service pack covers.
TEST_F(PackPlanTest, ServicePackOfThePcIsToldApartFromThePatchs) {
  Put("src/patch.txt", Read("src/patch.txt") + "SPNO64=1\n");
  Reset();
  const struct {
    const char* name;
    const char* servicePack;
    const char* level;
    int planCode;
    const char* warning;  // "" for none
    int verifyCode;
    const char* verdict;
  } rows[] = {
      {"at its service pack", "1", "2", 0, "", 1, "not applied"},
      {"an earlier service pack", "0", "2", 0,
       "the patch belongs to service pack 1, this PC has service pack 0: the tool compares patch "
       "levels only and applies it",
       1,
       "this PC has service pack 0, the patch belongs to service pack 1: install service pack 1"},
      {"an earlier one whose PTNO claims the patch", "0", "3", 12,
       "the patch belongs to service pack 1, this PC has service pack 0; install service pack 1", 1,
       "(a run now answers 12, already applied: PTNO is 3 already)"},
      {"a later service pack", "2", "0", 0,
       "would put service pack 1's files over service pack 2's", 0,
       "the later service pack 2 is installed, which holds what service pack 1's patches bring"},
      {"its level recorded, the files replaced since", "1", "3", 12, "", 1,
       "PTNO records patch level 3 but not all of the patch is in place: a run answers 12"},
  };
  for (const auto& row : rows) {
    Install({{"SPNO64", row.servicePack}, {"PTNO", row.level}});
    const PackRun plan = Command("plan");
    EXPECT_EQ(plan.code, row.planCode) << row.name << "\n" << plan.out;
    const std::size_t warned = plan.out.find("warning       ");
    if (*row.warning) {
      EXPECT_NE(plan.out.find(row.warning), std::string::npos) << row.name << "\n" << plan.out;
    } else {
      EXPECT_EQ(warned, std::string::npos) << row.name << "\n" << plan.out;
    }
    const PackRun json = Run({"plan", "--json", "--windows-dir", Path("windows"), Path("patch")});
    EXPECT_EQ(json.out.find("\"warnings\": []") == std::string::npos, *row.warning != 0)
        << row.name << "\n"
        << json.out;
    const PackRun verify = Command("verify");
    EXPECT_EQ(verify.code, row.verifyCode) << row.name << "\n" << verify.out;
    EXPECT_NE(verify.out.find(row.verdict), std::string::npos) << row.name << "\n" << verify.out;
  }
}

// The tool's process on this host: the executable in the patch folder, the
// Windows directory the fixture's, the single-instance guard taken.
class ToolProcess : public Process {
 public:
  ToolProcess(Process& host, std::string module, std::string windows)
      : host_(host), module_(std::move(module)), windows_(std::move(windows)) {}
  std::optional<std::string> moduleFileName() override { return module_; }
  std::uint16_t userUiLanguage() override { return 1033; }
  std::string windowsDirectory() override { return windows_; }
  Result<MutexState> takeNamedMutex(const char*) override { return MutexState::kCreated; }
  std::size_t charLength(const char* text) override { return host_.charLength(text); }
  std::optional<std::string> utf8Of(const std::string& ansi) override { return host_.utf8Of(ansi); }

 private:
  Process& host_;
  const std::string module_, windows_;
};

// The real kvrPatch run on the fixture's folders: its files, install
// information and hashing this host's, the rest (boxes, clock, registry,
// windows, record) in memory.
int RunTool(const std::string& patch, const std::string& windows, const char* commandLine) {
  const auto host = MakeHostPlatform();
  ToolProcess process(host->process(), *host->SeamPath(patch) + "\\kvrPatch.exe",
                      *host->SeamPath(windows));
  fake::FakePlatform memory;
  Platform platform{process,         memory.messages, memory.clock,  host->profile(), host->files(),
                    memory.registry, memory.desktop,  memory.record, host->hashing()};
  return kvr::Run(commandLine, platform);
}

class PackRevertPlanTest : public PackPlanTest {
 protected:
  // The sample with a third file the patch makes, built revertible or not.
  void Build(bool revertible) {
    Put("src/files/new.txt", "made by the patch");
    if (Read("src/patch.txt").find("FILE3") == std::string::npos)
      Put("src/patch.txt", Read("src/patch.txt") + "FILE3=0,files/new.txt,doc\\new.txt\n");
    std::vector<std::string> build = {"build", "--force", Path("src/patch.txt"), Path("patch")};
    if (revertible) build.insert(build.begin() + 1, "--revertible");
    ASSERT_EQ(Run(build).code, 0);
  }
  // The kept folder the tool uses for the sample's level 3 on this PC.
  std::filesystem::path KeptFolder() {
    const auto host = MakeHostPlatform();
    const std::optional<PatchOnThisPc> patch =
        LoadPatchOnThisPc(*host, Path("patch"), Path("windows"));
    return host->HostPathOf(KeptFolderOf(patch->context, host->process()));
  }
  // What the way back gives back: the product's files and its install
  // information.
  std::map<std::string, std::string> Product() const {
    std::map<std::string, std::string> product;
    for (const auto& [path, state] : Snapshot())
      if (path.rfind("product", 0) == 0 || path == "windows/Kovra.ini") product[path] = state;
    return product;
  }
  PackRun Revert(const char* command, bool json = false) {
    std::vector<std::string> args = {command, "--revert", "--windows-dir", Path("windows"),
                                     Path("patch")};
    if (json) args.insert(args.begin() + 1, "--json");
    return Run(args);
  }
};

// One row per way the way back ends on this PC: plan --revert predicts the
// code the real /Revert then gives, listing what it gives back; verify
// --revert says whether it can be done. Nothing is changed by either.
TEST_F(PackRevertPlanTest, PlanPredictsTheRealRevertAndVerifyTellsWhetherItCanBeDone) {
  const struct {
    const char* name;
    bool revertible;
    bool applied;
    std::function<void(const std::filesystem::path& kept)> meddle;
    int code;
    std::vector<std::string> says;
    const char* verdict;  // verify --revert's, and its --json verdict
    const char* jsonVerdict;
  } rows[] = {
      {"applied, revertible",
       true,
       true,
       [](const std::filesystem::path&) {},
       0,
       {"doc/readme.txt: will be given back from ", "bin/engine.dll: will be given back from ",
        "file 3", "doc/new.txt: will be removed (the patch made it)",
        "PTNO back to patch level 2 will be recorded", "kept          "},
       "can be taken back: every kept file is there with the digest kept.txt lists",
       "can be taken back"},
      {"not applied",
       true,
       false,
       [](const std::filesystem::path&) {},
       14,
       {"the installed patch level 2 is not this patch's 3",
        "none: the way back stops at the checks"},
       "cannot be taken back: the installed patch level 2 is not this patch's 3",
       "not at this level"},
      {"kept manifest missing",
       true,
       true,
       [](const std::filesystem::path& kept) { std::filesystem::remove(kept / "kept.txt"); },
       15,
       {"nothing was kept for it on this PC: nothing can be given back"},
       "cannot be taken back: nothing was kept for it on this PC",
       "nothing kept"},
      {"a kept file changed",
       true,
       true,
       [](const std::filesystem::path& kept) {
         // Its size as before: only its digest tells.
         std::ofstream(kept / "f1", std::ios::binary) << "old Readme";
       },
       15,
       {"is not the file kept.txt lists"},
       "is not the one kept.txt lists",
       "kept copy damaged"},
      {"a kept file gone",
       true,
       true,
       [](const std::filesystem::path& kept) { std::filesystem::remove(kept / "f2"); },
       15,
       // Named as this system spells it.
       {"/f2 is missing: nothing can be given back"},
       "/f2 is missing",
       "kept copy damaged"},
      {"not built revertible",
       false,
       true,
       [](const std::filesystem::path&) {},
       15,
       {"the patch was not built to be taken back"},
       "cannot be taken back: the patch was not built to be taken back",
       "nothing kept"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Reset();
    Build(row.revertible);
    const auto before = Product();
    if (row.applied) {
      ASSERT_EQ(RunTool(Path("patch"), Path("windows"), "/Silent"), 0);
      ASSERT_EQ(Read("product/doc/new.txt"), "made by the patch");
    }
    row.meddle(KeptFolder());
    const auto meddled = Snapshot();

    const PackRun plan = Revert("plan");
    EXPECT_EQ(plan.code, row.code) << plan.out << plan.err;
    for (const std::string& says : row.says)
      EXPECT_NE(plan.out.find(says), std::string::npos) << says << "\n" << plan.out;
    EXPECT_NE(plan.out.find("predicted     exit code " + std::to_string(row.code)),
              std::string::npos)
        << plan.out;
    if (row.code != 0) {
      for (const char* promise : {"will be given back", "will be removed", "will be recorded"})
        EXPECT_EQ(plan.out.find(promise), std::string::npos) << promise << "\n" << plan.out;
    }
    const PackRun json = Revert("plan", true);
    EXPECT_EQ(json.code, row.code);
    EXPECT_NE(json.out.find("\"exitCode\": " + std::to_string(row.code)), std::string::npos)
        << json.out;

    const PackRun verify = Revert("verify");
    EXPECT_EQ(verify.code, row.code == 0 ? 0 : 1) << verify.out << verify.err;
    EXPECT_NE(verify.out.find(row.verdict), std::string::npos) << verify.out;
    const PackRun verifyJson = Revert("verify", true);
    EXPECT_EQ(verifyJson.code, verify.code);
    EXPECT_NE(verifyJson.out.find("\"verdict\": \"" + std::string(row.jsonVerdict) + "\""),
              std::string::npos)
        << verifyJson.out;
    EXPECT_EQ(Snapshot(), meddled) << "plan and verify change nothing";

    // The real way back ends as predicted; taken back, the PC is as before.
    EXPECT_EQ(RunTool(Path("patch"), Path("windows"), "/Revert /Silent"), row.code);
    if (row.code == 0) {
      EXPECT_EQ(Product(), before);
      EXPECT_EQ(Revert("plan").code, 14);
    } else {
      EXPECT_EQ(Snapshot(), meddled) << "a refused way back changes nothing";
    }
  }
}

}  // namespace
}  // namespace kvr::pack
