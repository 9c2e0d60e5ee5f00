// The run record of the real kvrPatch.exe: where it is, what a failing and a
// later successful silent run leave in it, its rotation, and that a record
// that cannot be written changes nothing of the run.
#include <gtest/gtest.h>

#include <fstream>

#include "Patch.h"

namespace kvr::e2e {
namespace {

// The lines a run added to the record after `before` bytes.
std::string AddedSince(std::size_t before) {
  // If the record is now shorter than `before`, it was moved aside at the start of the run and the
  // new record holds only this run's lines. For example, with before = 1048577 and a new record of
  // 900 bytes, all 900 bytes are returned.
  const std::string text = RecordText();
  return text.size() >= before ? text.substr(before) : text;
}

// Keeps a sample of what administrators will read, beside the test program.
void KeepSample(const std::string& name, const std::string& lines) {
  // The temporary stream writes in binary mode, so the record's CRLF line ends reach the sample
  // unchanged. Any earlier sample with the same name is overwritten.
  std::ofstream(ProgramFolder() + "\\" + name, std::ios::binary) << lines;
}

// Record lines without what changes from run to run: the date and time, the
// process id and the line ends.
std::string WithoutDatesAndIds(const std::string& lines) {
  std::string out;
  std::size_t at = 0;
  while (at < lines.size()) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(at, end - at);
    // The '\r' is dropped so that a sample with CRLF ends and a documented one with LF ends
    // compare equal.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t pidEnd = line.find("] ");
    // Only the text after the first "] " is kept, which removes the time and process id. A line
    // without "] " is kept whole, and each line gets a single "\n".
    out += (pidEnd == std::string::npos ? line : line.substr(pidEnd + 2)) + "\n";
    // When the last line has no newline, `end` equals the size, so this steps past the end and
    // stops the loop.
    at = end + 1;
  }
  return out;
}

// The sample that docs/deployment.md shows under `<!-- record: name -->`.
std::string DocumentedRecord(const std::string& name) {
  // A missing document reads as empty, so the mark search below fails and the placeholder text is
  // returned instead.
  const std::string doc =
      ReadFileBytes(std::string("Z:") + KVR_SOURCE_DIR + "/docs/deployment.md").value_or("");
  const std::size_t mark = doc.find("<!-- record: " + name + " -->");
  if (mark == std::string::npos) return "(no sample named " + name + ")";
  // The sample is the text between the first "```" fence line after the mark and the next "```".
  const std::size_t start = doc.find("```\n", mark) + 4;
  return doc.substr(start, doc.find("```", start) - start);
}

class RunRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only English and Japanese UIs are supported. Tests that depend on the language assert the
    // exact one again.
    ASSERT_TRUE(UiLanguage() == 0x0409 || UiLanguage() == 0x0411);
    scenario = std::make_unique<Scenario>("record");
    installDir = scenario->folder() + "\\product";
    MakeFolders(scenario->folder() + "\\SET\\x86");
    MakeFolders(installDir + "\\bin");
    for (const char* name : {"a.dll", "b.dll"}) {
      // Each source holds "new " plus its name, so a replaced destination can be recognised by its
      // bytes, as checked for b.dll.
      WriteFileBytes(scenario->folder() + "\\SET\\x86\\" + name, std::string("new ") + name);
      WriteFileBytes(installDir + "\\bin\\" + name, "old");
    }
    // The patch is level 3 and carries two mode-0 files under bin, matching the "(mode 0, plain)"
    // wording expected in the record.
    WritePatchDescription(
        *scenario,
        {Enc("TARGET", "0"), Enc("MODULE_TYPE", "0"),
         Enc("MODULE_NM", "\x8f\x43\x90\xb3\x83\x70\x83\x62\x83\x60 3"),
         Enc("MODULE_NM_E", "Patch 3"), Enc("VERSION", "10.0"), Enc("VERSION_DISP", "V10.0"),
         Enc("PTNO", "3"), Enc("FILES", "2"), Enc("FILE1", "0,a.dll,bin\\a.dll"),
         Enc("FILE2", "0,b.dll,bin\\b.dll"), Enc("REGISTRIES", "0")});
    // The product is installed at level 2 in installDir, so applying PTNO 3 is an upgrade.
    WriteProductInfo("Kovra.ini", {Enc("VERSION", "10.0"), Enc("PLATFORM", "x86"), Enc("PTNO", "2"),
                                   Enc("ORSA_INST", kOrsaNotInstalled), Enc("DIR", installDir)});
  }
  void TearDown() override {
    // b.dll is made writable again in case a test left it read-only.
    SetFileAttributesA((installDir + "\\bin\\b.dll").c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveProductInfos();
  }

  std::unique_ptr<Scenario> scenario;
  std::string installDir;
};

TEST_F(RunRecord, AFailedSilentRunNamesItsCauseAndTheNextRunAppends) {
  ASSERT_EQ(UiLanguage(), 0x0409);
  const std::string dest = installDir + "\\bin\\b.dll";
  // A read-only destination makes the silent run stop with exit code 2.
  SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_READONLY);
  // The record is shared by every run, so only the bytes added after this size are examined.
  std::size_t before = RecordText().size();
  EXPECT_EQ(scenario->RunSilently(), 2u);
  const std::string failed = AddedSince(before);
  EXPECT_NE(failed.find("command line \"/Silent\", silent"), std::string::npos) << failed;
  EXPECT_NE(failed.find(
                "\"" + dest +
                "\" (mode 0, plain): not replaced, it is read-only: the file is read-only (6009)"),
            std::string::npos)
      << failed;
  EXPECT_NE(failed.find("exit code 2: a file could not be written"), std::string::npos) << failed;
  EXPECT_NE(failed.find(" error   "), std::string::npos) << failed;
  // The first '\n' must come right after the first '\r', which means the lines end in CRLF.
  EXPECT_EQ(failed.find('\n'), failed.find("\r\n") + 1) << "CRLF line ends";
  KeepSample("record-failed.log", failed);
  EXPECT_EQ(WithoutDatesAndIds(DocumentedRecord("failed")), WithoutDatesAndIds(failed))
      << "docs/deployment.md shows another record than the tool writes";

  SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_NORMAL);
  before = RecordText().size();
  EXPECT_EQ(scenario->RunSilently(), 0u);
  const std::string whole = RecordText();
  // The failed run's lines must still end the part of the record that existed before, which proves
  // the second run appended rather than rewrote.
  EXPECT_EQ(whole.substr(0, before).find(failed), before - failed.size()) << "appended";
  const std::string succeeded = whole.substr(before);
  EXPECT_NE(succeeded.find("level stamp PTNO=3"), std::string::npos) << succeeded;
  const std::size_t last = succeeded.rfind("exit code ");
  ASSERT_NE(last, std::string::npos) << succeeded;
  // rfind takes the run's final exit line, and that line must report success.
  EXPECT_EQ(succeeded.substr(last, 12), "exit code 0:");
  KeepSample("record-succeeded.log", succeeded);
  EXPECT_EQ(WithoutDatesAndIds(DocumentedRecord("succeeded")), WithoutDatesAndIds(succeeded))
      << "docs/deployment.md shows another record than the tool writes";
}

TEST_F(RunRecord, ARecordOverOneMegabyteIsKeptAsTheOlderOne) {
  ASSERT_TRUE(MakeFolders(RecordFolder()));
  // One byte over 1 MiB, just enough to trigger rotation. The run must keep these bytes unchanged
  // as kvrPatch.lo_ and start a small new record.
  const std::string full(1024 * 1024 + 1, 'x');
  ASSERT_TRUE(WriteFileBytes(RecordPath(), full));
  EXPECT_EQ(scenario->RunSilently(), 0u);
  EXPECT_EQ(ReadFileBytes(RecordFolder() + "\\kvrPatch.lo_"), full);
  const std::string fresh = RecordText();
  EXPECT_EQ(fresh.substr(0, 2), "20") << "a new record starts with the date";
  EXPECT_NE(fresh.find("exit code 0"), std::string::npos);
  EXPECT_LT(fresh.size(), 64u * 1024);
}

TEST_F(RunRecord, ARecordThatCannotBeWrittenChangesNothing) {
  ASSERT_TRUE(MakeFolders(RecordFolder()));
  // A viewer that holds the record without sharing.
  HANDLE held = CreateFileA(RecordPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(scenario->RunSilently(), 0u);
  CloseHandle(held);
  EXPECT_EQ(ReadFileBytes(installDir + "\\bin\\b.dll"), "new b.dll");
  EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "3");
}

TEST_F(RunRecord, AnEmptyPatchDescriptionIsBlamedAndTheDefaultNameReadsOnAnyCodePage) {
  // An empty patch description must end the run with exit code 5.
  ASSERT_TRUE(WriteFileBytes(scenario->folder() + "\\kvrIni.ini", ""));
  const std::size_t before = RecordText().size();
  EXPECT_EQ(scenario->RunSilently(), 5u);
  const std::string added = AddedSince(before);
  EXPECT_NE(added.find("patch description \"" + scenario->folder() +
                       "\\kvrIni.ini\" is missing or unusable"),
            std::string::npos)
      << added;
  // Install information is never mentioned, so the run stops before looking at the product.
  EXPECT_EQ(added.find("install information"), std::string::npos) << added;
  // "パッチ・SP適用ファイル" in UTF-8, on this English PC too.
  EXPECT_NE(added.find("\xe3\x83\x91\xe3\x83\x83\xe3\x83\x81\xe3\x83\xbbSP\xe9\x81\xa9\xe7\x94"
                       "\xa8\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab"),
            std::string::npos)
      << added;
}

// This fixture is the same as RunRecord. It exists so the Japanese-UI test can be selected
// separately.
class JapaneseRunRecord : public RunRecord {};

TEST_F(JapaneseRunRecord, NamesReadAsUtf8) {
  ASSERT_EQ(UiLanguage(), 0x0411);
  const std::size_t before = RecordText().size();
  EXPECT_EQ(scenario->RunSilently(), 0u);
  // "修正パッチ 3" in UTF-8.
  EXPECT_NE(
      AddedSince(before).find("\xe4\xbf\xae\xe6\xad\xa3\xe3\x83\x91\xe3\x83\x83\xe3\x83\x81 3"),
      std::string::npos)
      << AddedSince(before);
}

}  // namespace
}  // namespace kvr::e2e
