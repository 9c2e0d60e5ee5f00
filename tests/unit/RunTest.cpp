// The whole run on the fake PC, from the command line to the exit code: the
// confirmation, the order of the steps, the single-instance guard, and what
// the user is shown.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "EncodedIni.h"
#include "FakePlatform.h"
#include "OutcomeReport.h"
#include "Run.h"
#include "TypicalPc.h"
#include "base/RecordLine.h"

namespace kvr {
namespace {

using testing::InstalledValue;
using testing::kTypicalInstallInfo;
using testing::kTypicalKey;
using testing::SmallTypicalPc;

// Each test starts from a fresh fake PC with the small typical product installed, so every check
// below compares against the same starting state: old file bytes, an unquoted Path value and level
// 2.
class RunTest : public ::testing::Test {
 protected:
  RunTest() { SmallTypicalPc().Install(pc); }

  // A new process on the same PC: the last run's mutex has gone with it.
  int RunAgain(const char* commandLine) {
    // Clearing the held mutex names stands for the earlier process having exited; without it the
    // second Run would find "KOVRA_PATCH" still taken and end with exit code 9, as the second-copy
    // test shows.
    pc.process.existingMutexes.clear();
    return kvr::Run(commandLine, pc.platform);
  }

  std::string InstalledPatchLevel() { return InstalledValue(pc, "PTNO"); }

  // This is the state every refused or cancelled run must leave behind: both files with their old
  // bytes, the Path value unquoted and level 2.
  void ExpectNothingChanged() {
    EXPECT_EQ(pc.files.at("C:\\K\\bin\\a.dll").bytes, "old a");
    EXPECT_EQ(pc.files.at("C:\\K\\bin\\b.dat").bytes, "old b");
    // The stored registry bytes include the string's terminating '\0'; after a successful run the
    // expected bytes are the quoted path with no trailing null.
    EXPECT_EQ(pc.registry.bytes(RootKey::kLocalMachine, kTypicalKey, "Path"),
              std::string("C:\\K\\k.exe") + '\0');
    EXPECT_EQ(InstalledPatchLevel(), "2");
  }

  fake::FakePlatform pc;
};

TEST_F(RunTest, TypicalInteractiveRunThenTheSamePatchIsRefused) {
  const WindowId product = pc.desktop.open("KOVRA", "Kovra Studio");
  // The product window goes away once it has been posted to, so the run's wait loop ends after a
  // single round.
  pc.desktop.quitsAfterPost(product, 500);

  EXPECT_EQ(kvr::Run("", pc.platform), 0);

  ASSERT_EQ(pc.messages.shown.size(), 2u);
  EXPECT_EQ(pc.messages.shown[0].text,
            "Run the Patch 3.\nAre you sure you want ?\n*Running KOVRASTUDIO will terminate.");
  EXPECT_EQ(pc.messages.shown[0].caption, "Patch 3");
  EXPECT_EQ(pc.messages.shown[0].style, 0x40001u);
  EXPECT_EQ(pc.messages.shown[1].text,
            "Patch 3 has been successfully applied. Please start \nKOVRASTUDIO.");
  EXPECT_EQ(pc.messages.shown[1].style, 0x50000u);
  // One round until the window is gone, the wait after it, the pause before success.
  EXPECT_EQ(pc.clock.sleeps, (std::vector<std::uint32_t>{1000, 3000, 1000}));
  // There is exactly one post, and it goes to the product window; a second entry would mean the
  // run asked it to quit twice.
  EXPECT_EQ(pc.desktop.posts(), std::vector<WindowId>{product});
  // The session name is taken before the Global one; the second-copy test shows that either name
  // already existing stops the run.
  EXPECT_EQ(pc.process.mutexesTaken,
            (std::vector<std::string>{"KOVRA_PATCH", "Global\\KOVRA_PATCH"}));

  EXPECT_EQ(pc.files.at("C:\\K\\bin\\a.dll").bytes, "new a");
  EXPECT_EQ(pc.files.at("C:\\K\\bin\\b.dat").bytes, "new b");
  EXPECT_EQ(pc.registry.bytes(RootKey::kLocalMachine, kTypicalKey, "Path"), "\"C:\\K\\k.exe\"");
  EXPECT_EQ(InstalledPatchLevel(), "3");

  pc.messages.shown.clear();
  // This counts the record lines written so far, so that only the second run's lines are checked
  // for error level below.
  const std::size_t told = pc.record.lines.size();
  // The second run still shows the confirmation first; the up-to-date box is the second message,
  // and the run ends with exit code 12.
  EXPECT_EQ(RunAgain(""), 12);
  ASSERT_EQ(pc.messages.shown.size(), 2u);
  EXPECT_EQ(pc.messages.shown[1].text, "Are already up-to-date Patch apply.");
  EXPECT_EQ(pc.messages.shown[1].style, 0x50010u);
  // Nothing to do is no error in the record: every deployment system counts
  // it as success.
  for (std::size_t i = told; i < pc.record.lines.size(); ++i)
    EXPECT_NE(pc.record.lines[i].level, RecordLevel::kError) << pc.record.lines[i].text;
  EXPECT_NE(pc.record.all().find("patch 3: already applied"), std::string::npos);
}

// A silent run shows no box, and its only sleep is the 3000 wait after the product; the
// interactive run's 1000 round and its pause before the success box do not happen.
TEST_F(RunTest, SilentRunShowsNothingAndWaitsOnlyForTheProduct) {
  EXPECT_EQ(kvr::Run("/Silent", pc.platform), 0);
  EXPECT_TRUE(pc.messages.shown.empty());
  EXPECT_EQ(pc.clock.sleeps, std::vector<std::uint32_t>{3000});
  EXPECT_EQ(InstalledPatchLevel(), "3");
}

TEST_F(RunTest, OnlyOkConfirms) {
  // Every answer other than OK, including 0, counts as not confirmed: the run ends with exit code
  // 0 after showing only the confirmation.
  for (int answer : {box::kIdCancel, 0, 3 /* IDABORT */, 7 /* IDNO */}) {
    SCOPED_TRACE(answer);
    pc.messages.shown.clear();
    pc.messages.answers = {answer};
    EXPECT_EQ(RunAgain(""), 0);
    EXPECT_EQ(pc.messages.shown.size(), 1u) << "no message follows";
    // An empty lookup list proves that the product-window step, the first one after confirmation,
    // never started.
    EXPECT_TRUE(pc.desktop.lookups().empty()) << "no step ran";
    ExpectNothingChanged();
  }
}

TEST_F(RunTest, AFailingStepStopsTheRunWithItsOutcomeAndLaterStepsDoNotRun) {
  // Holding b.dat makes its replacement fail with a sharing violation before any change, so a.dll
  // keeps its old bytes too, and the run ends with exit code 2.
  pc.files.holdOpen("C:\\K\\bin\\b.dat");
  EXPECT_EQ(kvr::Run("", pc.platform), 2);
  EXPECT_EQ(pc.messages.shown.back().text,
            "I failed to update the file (C:\\K\\bin\\b.dat).\nPlease check to see if not "
            "read-only, or have access permissions.");
  ExpectNothingChanged();
  // The file count stays at six, which shows that no staged temporary file survived the refusal.
  EXPECT_EQ(pc.files.list().size(), 6u) << "no temporary file left";
}

TEST_F(RunTest, SecondCopyIsRefusedOnlyOnceItsSettingsLoad) {
  // Another copy in this session, or in any session of the PC.
  for (const char* held : {"KOVRA_PATCH", "Global\\KOVRA_PATCH"}) {
    SCOPED_TRACE(held);
    pc.process.existingMutexes = {held};
    pc.messages.shown.clear();
    EXPECT_EQ(kvr::Run("", pc.platform), 9);
    ASSERT_EQ(pc.messages.shown.size(), 1u);
    // The box names "Patch 3", which comes from the loaded settings; this is why the guard is
    // checked only after loading.
    EXPECT_EQ(pc.messages.shown[0].text, "Patch 3 is already started .");
    ExpectNothingChanged();
  }

  // The Global name from the last loop round is still held, yet the run ends with 4 (not
  // installed) rather than 9: settings load, and fail, before the guard is looked at.
  pc.files.remove(kTypicalInstallInfo);
  EXPECT_EQ(kvr::Run("/Silent", pc.platform), 4);
}

// A second copy started at any moment of a run loads its settings, and so is
// refused as a second copy: the install information is never held without
// sharing. Checked after every change the run makes to the disk. Needs the
// level stamp to read the install information with openReadShared.
TEST_F(RunTest, TheInstallInformationStaysReadableThroughoutTheRun) {
  int checks = 0;
  std::vector<int> unreadableAt;
  // The hook fires after each disk change the run makes; an empty LICENSE/VERSION read records the
  // number of the change at which the install information could not be read.
  pc.files.onChange([&] {
    ++checks;
    if (pc.profile.read("LICENSE", "VERSION", kTypicalInstallInfo).empty())
      unreadableAt.push_back(checks);
  });
  EXPECT_EQ(kvr::Run("/Silent", pc.platform), 0);
  // More than ten checks proves the hook really followed the run through its steps rather than
  // never firing.
  EXPECT_GT(checks, 10);
  EXPECT_EQ(unreadableAt, std::vector<int>{}) << "changes at which it could not be read";
}

// A program that opens the install information once the settings are loaded
// (while the product quits) and holds it, sharing nothing, would refuse the
// stamp's move after every file was replaced: the run stops before its first
// change, naming the install information and its holder.
TEST_F(RunTest, AnInstallInformationHeldOnceTheSettingsAreLoadedStopsTheRunBeforeAnyChange) {
  const std::vector<std::string> before = pc.files.list();
  bool held = false;
  // The first change the run makes stands for the moment after settings load; from then on the
  // file is held by a program that shares nothing, naming its path and process 512.
  pc.files.onChange([&] {
    if (held) return;
    held = true;
    pc.files.holdOpen(kTypicalInstallInfo, {{"C:\\Backup\\agent.exe", 512, ""}});
  });
  // Exit code 2 together with "nothing was changed" shows that the stamp's move is proved possible
  // before the first file is replaced.
  EXPECT_EQ(kvr::Run("", pc.platform), 2);
  EXPECT_TRUE(held) << "the run staged nothing";
  EXPECT_EQ(pc.messages.shown.back().text,
            "I failed to update the file (C:\\WINDOWS\\Kovra.ini).\nPlease check to see if not "
            "read-only, or have access permissions.");
  const std::string record = pc.record.all();
  EXPECT_NE(record.find("level stamp PTNO=3 in \"C:\\WINDOWS\\Kovra.ini\": not written, it is in "
                        "use; held by \"C:\\Backup\\agent.exe\" (process 512); sharing violation "
                        "(32)"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find("nothing was changed"), std::string::npos) << record;
  // The hold is released first because reading the level in ExpectNothingChanged needs the install
  // information to be readable.
  pc.files.release(kTypicalInstallInfo);
  ExpectNothingChanged();
  EXPECT_EQ(pc.files.list(), before) << "no temporary file left";
}

TEST_F(RunTest, UnexpectedFailuresEndWithExitCode99) {
  // No mutex at all: the error box.
  pc.process.mutexFailure = error::kInvalidHandle;
  EXPECT_EQ(kvr::Run("", pc.platform), 99);
  ASSERT_EQ(pc.messages.shown.size(), 1u);
  EXPECT_EQ(pc.messages.shown[0].text, "Exception error has occurred.\nPatch 3 will terminate?");
  EXPECT_EQ(pc.messages.shown[0].style, 0x50010u);

  // Anything else thrown: the system-modal box, or nothing when silent.
  pc.process.mutexFailure = 0;
  pc.messages.shown.clear();
  // The throw happens while the confirmation is shown, so the exception box is the second message
  // and no step has run; its style differs from that of the mutex failure's box.
  pc.messages.whileShown = [](const fake::ShownBox& box) {
    if (box.style == 0x40001u) throw std::runtime_error("box failed");
  };
  EXPECT_EQ(RunAgain(""), 99);
  ASSERT_EQ(pc.messages.shown.size(), 2u);
  EXPECT_EQ(pc.messages.shown[1].text, "Exception error has occurred.\nPatch 3 will terminate?");
  EXPECT_EQ(pc.messages.shown[1].style, 0x51010u);
  ExpectNothingChanged();
}

TEST_F(RunTest, BadCommandLineIsToldEvenWhenItAskedForSilence) {
  // The command line must match exactly: a lower-case switch, a trailing space, quotes or a
  // doubled switch each give 13 and a box, even though silence was asked for.
  for (const char* line : {"/silent", "/Silent ", "\"/Silent\"", "/Silent/Silent"}) {
    pc.messages.shown.clear();
    EXPECT_EQ(RunAgain(line), 13);
    ASSERT_EQ(pc.messages.shown.size(), 1u);
    EXPECT_EQ(pc.messages.shown[0].text, "Parameter is invalid.");
    EXPECT_EQ(pc.messages.shown[0].caption, "");
    // An empty file log shows that the command line is rejected before any settings file is read.
    EXPECT_TRUE(pc.files.log().empty()) << "nothing is loaded";
  }
}

// What the run record tells of each way a run can end, and that a record that
// cannot be written changes nothing the user or the caller sees.
TEST_F(RunTest, TheRecordTellsWhatHappenedAndNeverChangesTheRun) {
  const struct {
    const char* name;
    const char* commandLine;
    std::function<void(fake::FakePlatform&)> setUp;
    int exitCode;
    // The expected lines are substrings, not whole lines, so each case names only the part of the
    // record it cares about.
    std::vector<std::string> lines;  // each found in a line of its own, in this order
  } cases[] = {
      {"silent success",
       "/Silent",
       [](fake::FakePlatform&) {},
       0,
       {"started: \"C:\\patch\\kvrPatch.exe\", command line \"/Silent\", silent, UI language 1033",
        "patch \"Patch 3\": patch for version \"V80\"",
        "product \"KOVRASTUDIO\" from \"C:\\WINDOWS\\Kovra.ini\"", "instance guard taken",
        ": passed",
        "file \"C:\\patch\\SET\\x86\\a.dll\" -> \"C:\\K\\bin\\a.dll\" (mode 0, plain): replaced, 5 "
        "bytes",
        "(mode 1, shifted): replaced",
        "registry value \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovra\\Studio\\Path\" was "
        "\"C:\\K\\k.exe\", now \"\"C:\\K\\k.exe\"\"",
        "level stamp PTNO=3 in \"C:\\WINDOWS\\Kovra.ini\": written",
        "exit code 0: success; message (silent, not shown) \"Patch 3 has been "
        "successfully applied. Please start \\x0AKOVRASTUDIO.\""}},
      {"interactive success",
       "",
       [](fake::FakePlatform&) {},
       0,
       {"command line \"\", interactive", "confirmation answered OK (1)", "exit code 0",
        "message shown"}},
      {"not confirmed",
       "",
       [](fake::FakePlatform& pc) { pc.messages.answers = {box::kIdCancel}; },
       0,
       {"confirmation answered other than OK (2)", "exit code 0", "not confirmed"}},
      {"no patch description",
       "/Silent",
       [](fake::FakePlatform& pc) { pc.files.remove("C:\\patch\\kvrIni.ini"); },
       5,
       {"patch description \"C:\\patch\\kvrIni.ini\" is missing or unusable", "exit code 5"}},
      {"empty patch description",
       "/Silent",
       [](fake::FakePlatform& pc) { pc.files.put("C:\\patch\\kvrIni.ini", ""); },
       5,
       {"patch description \"C:\\patch\\kvrIni.ini\" is missing or unusable",
        // The default module name, marked as the code page 932 text it is.
        std::string("\"A failure occurred loading ") + kRecordCp932Begin + kDefaultModuleCaption +
            kRecordCp932End + " information.\""}},
      {"unusable install information",
       "/Silent",
       [](fake::FakePlatform& pc) {
         // DIR gets the same value that the FILE2 case below marks as empty, so loading stops and
         // the record names the key "LICENSE/DIR".
         pc.profile.write("LICENSE", "DIR", "KB", kTypicalInstallInfo);
       },
       5,
       {"install information \"C:\\WINDOWS\\Kovra.ini\" is unusable; stopped at key "
        "\"LICENSE/DIR\""}},
      {"install information held by a program sharing nothing",
       "/Silent",
       [](fake::FakePlatform& pc) { pc.files.holdOpen(kTypicalInstallInfo); },
       5,
       {"install information \"C:\\WINDOWS\\Kovra.ini\" is unusable", "exit code 5"}},
      {"a destination longer than 259 characters",
       "/Silent",
       [](fake::FakePlatform& pc) {
         // Worked example: "C:\" plus 250 k's is 253 characters; joining adds a backslash and the
         // 9 characters of "bin\a.dll", giving 263, which is more than 259, so the run ends with
         // exit code 5 before any change.
         pc.profile.write("LICENSE", "DIR",
                          testing::EncodeForIni("C:\\" + std::string(250, 'k')).c_str(),
                          kTypicalInstallInfo);
       },
       5,
       {"patch description \"C:\\patch\\kvrIni.ini\": the destination of FILE1, install "
        "directory \"C:\\" +
            std::string(250, 'k') + "\" joined with \"bin\\a.dll\", is longer than 259 characters",
        "exit code 5"}},
      {"unusable file line",
       "/Silent",
       [](fake::FakePlatform& pc) {
         pc.profile.write("INSTALL", "FILE2", "KB", "C:\\patch\\kvrIni.ini");  // empty
       },
       5,
       {"patch description \"C:\\patch\\kvrIni.ini\" is missing or unusable; stopped at key "
        "\"INSTALL/FILE2\" of \"C:\\patch\\kvrIni.ini\"",
        "exit code 5"}},
      {"no Windows directory",
       "/Silent",
       [](fake::FakePlatform& pc) { pc.process.windowsDir = ""; },
       5,
       {"exit code 5"}},
      {"not installed",
       "/Silent",
       [](fake::FakePlatform& pc) { pc.files.remove(kTypicalInstallInfo); },
       4,
       {"the product is not installed: no \"C:\\WINDOWS\\Kovra.ini\"", "exit code 4"}},
      {"second copy",
       "/Silent",
       [](fake::FakePlatform& pc) { pc.process.existingMutexes.insert("KOVRA_PATCH"); },
       9,
       {"another copy of kvrPatch is running", "exit code 9"}},
      {"no instance guard",
       "/Silent",
       [](fake::FakePlatform& pc) { pc.process.mutexFailure = error::kInvalidHandle; },
       99,
       {"the instance guard could not be created: invalid handle (6)", "exit code 99"}},
      {"product stays",
       "/Silent",
       [](fake::FakePlatform& pc) { pc.desktop.open("KOVRA", "Kovra Studio"); },
       3,
       {"product window \"KOVRA\" found, asked to quit", "product window \"KOVRA\" is still there",
        "exit code 3: the product is still running"}},
      {"product window refuses the request to quit",
       "/Silent",
       [](fake::FakePlatform& pc) {
         // Posting the quit request fails with access denied, so the window stays, the record says
         // the request failed, and the run ends with exit code 3.
         pc.desktop.refusePost(pc.desktop.open("KOVRA", "Kovra Studio"), error::kAccessDenied);
       },
       3,
       {"product window \"KOVRA\" found, the request to quit failed: access denied (5)",
        "product window \"KOVRA\" is still there", "exit code 3"}},
      {"file held open",
       "/Silent",
       [](fake::FakePlatform& pc) { pc.files.holdOpen("C:\\K\\bin\\b.dat"); },
       2,
       {"-> \"C:\\K\\bin\\b.dat\" (mode 1, shifted): not replaced, it is in use; held by a "
        "program the system does not name (holder unknown); sharing violation (32)",
        "nothing was changed: the run stopped before its first change",
        "exit code 2: a file could not be written; message (silent, not shown) \"I failed to "
        "update the file (C:\\K\\bin\\b.dat)."}},
      // A program that opens a file between the proof and its move: the
      // record tells whether exit code 2 left the PC as it was or half-way.
      {"first move refused after the proof",
       "/Silent",
       [](fake::FakePlatform& pc) { pc.files.refuseMovesTo("C:\\K\\bin\\a.dll", 1000); },
       2,
       {"-> \"C:\\K\\bin\\a.dll\" (mode 0, plain): not replaced, sharing violation (32)",
        "nothing was changed: the run stopped before its first change", "exit code 2"}},
      {"second move refused after the proof",
       "/Silent",
       [](fake::FakePlatform& pc) { pc.files.refuseMovesTo("C:\\K\\bin\\b.dat", 1000); },
       2,
       {"(mode 0, plain): replaced",
        "-> \"C:\\K\\bin\\b.dat\" (mode 1, shifted): not replaced, sharing violation (32)",
        "the run stopped during its changes: 1 of 2 files were replaced, the level is not "
        "written; running the patch again finishes the job",
        "exit code 2"}},
      {"source unreadable midway",
       "/Silent",
       [](fake::FakePlatform& pc) { pc.files.failReadAfter("C:\\patch\\SET\\x86\\b.dat", 2); },
       2,
       {"-> \"C:\\K\\bin\\b.dat\" (mode 1, shifted): not replaced, read fault (30)",
        "exit code 2"}},
      {"disk full",
       "/Silent",
       [](fake::FakePlatform& pc) { pc.files.failWritesAfter(3); },
       2,
       {"-> \"C:\\K\\bin\\a.dll\" (mode 0, plain): not replaced, disk full (112)", "exit code 2"}},
      {"registry value missing",
       "",
       [](fake::FakePlatform& pc) { pc.registry = fake::FakeRegistry(); },
       6,
       {"registry value \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovra\\Studio\\Path\": not quoted, the "
        "key cannot be opened: file not found (2)",
        "exit code 6"}},
      {"install information read-only",
       "/Silent",
       [](fake::FakePlatform& pc) {
         // The read-only install information is found while the stamp is being proved, so the
         // failure (code 6009) comes before the first change and the record says nothing was
         // changed.
         pc.files.setAttributes(kTypicalInstallInfo, kAttributeReadOnly);
       },
       2,
       {"level stamp PTNO=3 in \"C:\\WINDOWS\\Kovra.ini\": not written, it is read-only: the "
        "file is read-only (6009)",
        "nothing was changed", "exit code 2"}},
      {"bad command line",
       "/silent",
       [](fake::FakePlatform&) {},
       13,
       {"command line \"/silent\", not understood", "exit code 13: the command line is invalid"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    struct Seen {
      int exitCode;
      std::vector<std::string> boxes;
      std::vector<std::uint32_t> sleeps;
    };
    std::vector<Seen> seen;
    // Each case runs twice, once with a working record and once with a broken one; only the
    // working run's lines are checked, and the exit code, boxes and sleeps of the two runs must
    // match.
    for (bool broken : {false, true}) {
      fake::FakePlatform other;
      SmallTypicalPc().Install(other);
      test.setUp(other);
      other.record.broken = broken;
      const int exitCode = kvr::Run(test.commandLine, other.platform);
      std::vector<std::string> boxes;
      for (const auto& box : other.messages.shown) boxes.push_back(box.text + "|" + box.caption);
      seen.push_back({exitCode, boxes, other.clock.sleeps});
      if (broken) continue;

      EXPECT_EQ(exitCode, test.exitCode);
      const auto& lines = other.record.lines;
      // The position `at` only moves forward, so the expected strings must appear in order; since
      // it does not move past a match, one line can satisfy two consecutive expected strings.
      std::size_t at = 0;
      for (const std::string& expected : test.lines) {
        while (at < lines.size() && lines[at].text.find(expected) == std::string::npos) ++at;
        EXPECT_LT(at, lines.size()) << "no line with: " << expected << "\n" << other.record.all();
      }
      ASSERT_FALSE(lines.empty());
      // The record's last line is at info level only for exit code 0; every nonzero code in these
      // cases must end on an error line.
      EXPECT_EQ(lines.back().level, test.exitCode == 0 ? RecordLevel::kInfo : RecordLevel::kError);
      // No record line may hold a raw CR or LF, so a value from a settings file cannot split a
      // line or forge a new one.
      for (const auto& line : lines) EXPECT_EQ(line.text.find_first_of("\r\n"), std::string::npos);
    }
    EXPECT_EQ(seen[0].exitCode, seen[1].exitCode);
    EXPECT_EQ(seen[0].boxes, seen[1].boxes);
    EXPECT_EQ(seen[0].sleeps, seen[1].sleeps);
  }
}

// Nothing from the settings files can break the record's lines, and a value
// is bounded.
TEST(RecordLineTest, ValuesAreEscapedAndBounded) {
  fake::FakeRecord record;
  // The explicit length of 9 keeps all nine bytes; CR, LF, 0x01 and 0x7F become \xNN escapes,
  // while the inner quote and the backslash stay as they are inside the value's surrounding
  // quotes.
  RecordLine(record, RecordLevel::kWarning).value(std::string("a\r\nb\x01\x7F\"c\\", 9)) << " end";
  RecordLine(record, RecordLevel::kInfo).value(std::string(5000, 'x'));
  RecordLine(record, RecordLevel::kError).error(32) << ", ";
  // A fixed Japanese text is marked, and nothing else of the value escapes.
  RecordLine(record, RecordLevel::kInfo).value("\x83\x70\n\x83\x70", "\x83\x70");
  ASSERT_EQ(record.lines.size(), 4u);
  EXPECT_EQ(record.lines[3].text, "\"\x0E\x83\x70\x0F\\x0A\x83\x70\"");
  EXPECT_EQ(record.lines[0].text, "\"a\\x0D\\x0Ab\\x01\\x7F\"c\\\" end");
  EXPECT_EQ(record.lines[0].level, RecordLevel::kWarning);
  // A 5000-byte value is cut to 1024 characters inside its quotes, and "..." after the closing
  // quote shows that it was cut.
  EXPECT_EQ(record.lines[1].text, "\"" + std::string(1024, 'x') + "\"...");
  // error(32) is written as its name followed by the code in parentheses, and the text streamed
  // after it is appended unchanged.
  EXPECT_EQ(record.lines[2].text, "sharing violation (32), ");
}

}  // namespace
}  // namespace kvr
