// diff: FILE lines for what changed between two install trees, pasted or
// merged into a description; the round trip diff -> build -> the tool's own
// loader.
#include "PackFixture.h"
#include "settings/PatchDescription.h"
#include "settings/RunContext.h"

namespace kvr::pack {
namespace {

class PackDiffTest : public PackFixture {
 protected:
  PackDiffTest() {
    Put("old/app.exe", "app 1");
    Put("old/bin/engine.dll", "engine 1");
    Put("old/doc/gone.txt", "gone");
    Put("new/app.exe", "app 1");
    Put("new/bin/engine.dll", "engine 2");
    Put("new/lib/added.dll", "added");
  }
  PackRun Diff(std::vector<std::string> options) {
    std::vector<std::string> args = {"diff"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(Path("old"));
    args.push_back(Path("new"));
    return Run(args);
  }
};

TEST_F(PackDiffTest, LinesForNewAndChangedFilesAndAWarningForRemovedOnes) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> options;
    std::string out;
    const char* err;
  } cases[] = {
      {"changed and added: libraries shifted",
       [] {},
       {},
       "FILE1=1,new/bin/engine.dll,bin\\engine.dll\n"
       "FILE2=1,new/lib/added.dll,lib\\added.dll\n",
       "doc/gone.txt: removed in NEW"},
      {"a folder OLD lacks",
       [] {},
       {},
       "FILE1=1,new/bin/engine.dll,bin\\engine.dll\n"
       "FILE2=1,new/lib/added.dll,lib\\added.dll\n",
       "lib\\added.dll: its folder lib is not in OLD: the tool never creates a folder, so every PC "
       "without it answers exit code 2"},
      {"shifted",
       [] {},
       {"--shift=0"},
       "FILE1=0,new/bin/engine.dll,bin\\engine.dll\n"
       "FILE2=0,new/lib/added.dll,lib\\added.dll\n",
       ""},
      {"a text file plainly",
       [&] { Put("new/doc/read.txt", "r"); },
       {},
       "FILE1=1,new/bin/engine.dll,bin\\engine.dll\n"
       "FILE2=0,new/doc/read.txt,doc\\read.txt\n"
       "FILE3=1,new/lib/added.dll,lib\\added.dll\n",
       ""},
      {"a comma in a name",
       [&] { Put("new/a,b.txt", "x"); },
       {},
       "FILE1=1,new/bin/engine.dll,bin\\engine.dll\n"
       "FILE2=0,new/doc/read.txt,doc\\read.txt\n"
       "FILE3=1,new/lib/added.dll,lib\\added.dll\n",
       "a,b.txt: a name with a comma"},
      {"no change",
       [&] {
         std::filesystem::remove_all(Path("new"));
         std::filesystem::copy(Path("old"), Path("new"), std::filesystem::copy_options::recursive);
       },
       {},
       "",
       ""},
  };
  // Sources are named relative to the current folder.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(root);
  for (const auto& c : cases) {
    c.arrange();
    const PackRun run = Diff(c.options);
    EXPECT_EQ(run.code, 0) << c.name << run.err;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << "\n" << run.err;
  }
  // A folder OLD has in other letters is one the PCs have: no warning.
  Put("old/Share/Deep/keep.txt", "k");
  Put("new/Share/Deep/keep.txt", "k");
  Put("new/SHARE/deep/new.txt", "n");
  const PackRun run = Diff({});
  EXPECT_EQ(run.out, "FILE1=0,new/SHARE/deep/new.txt,SHARE\\deep\\new.txt\n");
  EXPECT_EQ(run.err.find("is not in OLD"), std::string::npos) << run.err;
  std::filesystem::current_path(before);
  EXPECT_EQ(Run({"diff", Path("none"), Path("new")}).code, 3);
  EXPECT_EQ(Run({"diff", "--shift", "2", Path("old"), Path("new")}).code, 2);
}

// The lines merged into a description build a folder whose files the tool's
// own loader reads as the new tree has them; a second diff replaces the lines
// it wrote instead of adding more.
TEST_F(PackDiffTest, RoundTripMergeBuildAndTheToolsLoader) {
  Put("desc/patch.txt",
      "; after the change\r\n[INSTALL]\r\nTARGET=0\r\nMODULE_TYPE=0\r\nMODULE_NM=P\r\n"
      "MODULE_NM_E=P\r\nVERSION=1\r\nPTNO=1\r\nFILE1=0,../new/app.exe,bin\\engine.dll\r\n"
      "[NOTES]\r\n");
  PackRun run = Diff({"--into", Path("desc/patch.txt"), "--shift", "1"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "merged into " + Path("desc/patch.txt") + ": 1 line(s) replaced, 1 added\n");
  EXPECT_EQ(
      Read("desc/patch.txt"),
      "; after the change\r\n[INSTALL]\r\nTARGET=0\r\nMODULE_TYPE=0\r\nMODULE_NM=P\r\n"
      "MODULE_NM_E=P\r\nVERSION=1\r\nPTNO=1\r\nFILE1=1,../new/bin/engine.dll,bin\\engine.dll\r\n"
      "FILE2=1,../new/lib/added.dll,lib\\added.dll\r\n[NOTES]\r\n");
  Put("new/lib/added.dll", "added, changed again");
  run = Diff({"--into=" + Path("desc/patch.txt"), "--shift=1"});
  EXPECT_EQ(run.out, "merged into " + Path("desc/patch.txt") + ": 2 line(s) replaced, 0 added\n");

  // [NOTES] is not read by build: take it out, then build and load.
  std::string text = Read("desc/patch.txt");
  Put("desc/patch.txt", text.substr(0, text.find("[NOTES]")));
  run = Run({"build", Path("desc/patch.txt"), Path("out")});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto host = MakeHostPlatform();
  host->SetModulePath(*host->SeamPath(Path("out")) + "\\kvrPatch.exe");
  RunContext context;
  LoadPatchDescription(context, host->process(), host->files(), host->profile());
  ASSERT_EQ(context.files.size(), 2u);
  EXPECT_EQ(context.files[0].destPath, "bin\\engine.dll");
  EXPECT_EQ(context.files[1].destPath, "lib\\added.dll");
  for (const FileEntry& file : context.files) {
    EXPECT_EQ(file.mode, "1");
    std::string stored = Read("out/SET/x86/" + file.sourceName.str());
    for (char& c : stored) c = static_cast<char>(c - 1);
    EXPECT_EQ(stored, Read("new/" + std::string(file.destPath.c_str()).replace(3, 1, "/")));
  }

  // Without --shift a replaced line keeps its mode; its per-platform source
  // named the older file and is left out.
  Put("desc/patch.txt",
      "[INSTALL]\nFILE1=1,old/engine.dll,bin\\engine.dll\nFILE1.x64=old/x64.dll\nPTNO=1\n");
  run = Diff({"--into", Path("desc/patch.txt")});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Read("desc/patch.txt"),
            "[INSTALL]\nFILE1=1,../new/bin/engine.dll,bin\\engine.dll\nPTNO=1\n"
            "FILE2=1,../new/lib/added.dll,lib\\added.dll\n");
  EXPECT_NE(run.err.find("FILE1.x64: left out"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kvr::pack
