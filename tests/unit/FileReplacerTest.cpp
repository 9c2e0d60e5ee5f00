#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FakeFiles.h"
#include "FakeHashing.h"
#include "FakeSystem.h"
#include "plan/PlanStop.h"
#include "steps/FileReplacer.h"
#include "steps/ShiftCopy.h"

namespace kvr {
namespace {

using fake::FakeFiles;

const FileTimes kSourceTimes{111, 222, 333};
const FileTimes kOldTimes{7, 8, 9};
const std::string kOld = "old product file";

// The stored form of a mode "1" file: every byte plus one.
std::string Stored(std::string plain) {
  for (char& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) + 1);
  return plain;
}

// `size` bytes running through every byte value.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

class FileReplacerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context.toolDir.assign("D:\\patch");
    context.platform.assign("x86");
    files.addFolder("C:\\App");
  }

  // An entry for SET\x86\<name> onto C:\App\<name>; returns the destination.
  std::string Add(const char* mode, const std::string& name) {
    FileEntry entry;
    entry.mode.assign(mode);
    entry.sourceName.assign(name);
    entry.destPath.assign("C:\\App\\" + name);
    context.files.push_back(entry);
    return entry.destPath.str();
  }
  std::string Source(const std::string& name) { return "D:\\patch\\SET\\x86\\" + name; }

  // The files' part of a run on the plan: its refusal told, then every file
  // staged, proven free and moved.
  Outcome Run() {
    context.ptNo = 1;  // above the installed level: the checks pass
    const Plan plan = MakePlan(context, {files, process}, PlanLook::kBeforeChanges);
    StagedFiles staged;
    FixedText<1024> failedValue;
    const bool files = plan.stopsAt == PlanStage::kFile || plan.stopsAt == PlanStage::kRoom;
    Outcome result =
        files ? TellStop(context, plan, record, {failedFile, failedValue}) : Outcome::kSuccess;
    if (result == Outcome::kSuccess) result = StageFiles(plan, work, staged, failedFile);
    if (result == Outcome::kSuccess) result = ProveReplaceable(plan, work, staged, failedFile);
    if (result == Outcome::kSuccess) result = CommitFiles(plan, staged, work, failedFile);
    return result;
  }
  std::string Temporary(const std::string& dest, int n) {
    return TemporaryPathOf(dest.c_str(), n, process)->str();
  }

  // Nothing is left beside the destinations and every handle is closed.
  void ExpectNoLeftovers(std::size_t fileCount) {
    EXPECT_EQ(files.list().size(), fileCount);
    for (const std::string& path : files.list())
      EXPECT_EQ(path.find('~'), std::string::npos) << path;
    EXPECT_EQ(files.openHandles(), 0);
  }

  RunContext context;
  FakeFiles files;
  fake::FakeProcess process;
  fake::FakeClock clock;
  fake::FakeRecord record;
  // Each folder read once for leftovers, as a run does.
  LeftoverNames leftovers;
  FileWork work{files, process, clock, record, &leftovers};
  FixedText<260> failedFile;
};

TEST_F(FileReplacerTest, ShiftedFilesAreRestoredWithTimesAndAttributes) {
  for (std::size_t size : {0, 1, 1023, 1024, 1025, 2048, 5000}) {
    SCOPED_TRACE(size);
    FakeFiles fresh;
    files = fresh;
    context.files.clear();
    const std::string dest = Add("1", "a.dll");
    files.put(Source("a.dll"), Stored(Pattern(size)), kSourceTimes, 0x20 /* archive */);
    files.put(dest, kOld, kOldTimes);

    EXPECT_EQ(Run(), Outcome::kSuccess);
    const fake::FakeFile& written = files.at(dest);
    EXPECT_EQ(written.bytes, Pattern(size));
    EXPECT_EQ(written.times.creation, kSourceTimes.creation);
    EXPECT_EQ(written.times.lastAccess, kSourceTimes.lastAccess);
    EXPECT_EQ(written.times.lastWrite, kSourceTimes.lastWrite);
    EXPECT_EQ(written.attributes, 0x20u);
    EXPECT_TRUE(failedFile.empty());
    ExpectNoLeftovers(2);
  }
}

TEST_F(FileReplacerTest, ShiftUndoesOneAndWrapsAround) {
  const std::string dest = Add("1", "b.bin");
  files.put(Source("b.bin"), std::string("\x00\x01\xFF\x80", 4));
  EXPECT_EQ(Run(), Outcome::kSuccess);
  EXPECT_EQ(files.at(dest).bytes, std::string("\xFF\x00\xFE\x7F", 4));

  // Storing is the inverse of restoring.
  EXPECT_TRUE(
      ShiftCopy(FileMode::kShifted, ShiftWay::kStore, dest.c_str(), "C:\\App\\back.bin", work)
          .ok());
  EXPECT_EQ(files.at("C:\\App\\back.bin").bytes, std::string("\x00\x01\xFF\x80", 4));
  EXPECT_EQ(ShiftCopy(FileMode::kShifted, ShiftWay::kStore, "C:\\App\\none.bin",
                      "C:\\App\\other.bin", work)
                .error(),
            error::kFileNotFound);
  EXPECT_FALSE(files.exists("C:\\App\\other.bin"));
}

// A source copied from a read-only medium is read-only; the product's file
// keeps the source's other attributes but is never made read-only, or the
// next patch would be refused at it.
TEST_F(FileReplacerTest, ReadOnlySourceGivesAWritableDestinationInBothModes) {
  const std::string shifted = Add("1", "s.dll");
  const std::string plain = Add("0", "p.dll");
  files.put(Source("s.dll"), Stored("shifted"), kSourceTimes, kAttributeReadOnly | 0x20);
  files.put(Source("p.dll"), "plain", kSourceTimes, kAttributeReadOnly);
  files.put(shifted, kOld, kOldTimes);
  files.put(plain, kOld, kOldTimes);

  EXPECT_EQ(Run(), Outcome::kSuccess);
  EXPECT_EQ(files.at(shifted).bytes, "shifted");
  EXPECT_EQ(files.at(shifted).attributes, 0x20u);
  EXPECT_EQ(files.at(plain).bytes, "plain");
  EXPECT_EQ(files.at(plain).attributes, kAttributeNormal);
  EXPECT_EQ(files.at(plain).times.lastWrite, kSourceTimes.lastWrite);
  ExpectNoLeftovers(4);

  // And a run that stops before its first change (a destination held) leaves
  // none of its staged files behind, as the system refuses to delete a
  // read-only one.
  files.put(Source("s.dll"), Stored("newer"), kSourceTimes, kAttributeReadOnly | 0x20);
  files.put(Source("p.dll"), "newer", kSourceTimes, kAttributeReadOnly);
  files.holdOpen(plain);
  EXPECT_EQ(Run(), Outcome::kFileNotWritten);
  files.release(plain);
  EXPECT_EQ(files.at(shifted).bytes, "shifted");
  ExpectNoLeftovers(4);
}

// A staged file the run gives up on is removed whatever its attributes; one
// that still cannot be removed is told in the record (the next run removes
// it as a leftover).
TEST_F(FileReplacerTest, AStagedFileGivenUpOnIsRemovedEvenWhenReadOnly) {
  const std::string dest = Add("0", "t.dll");
  files.put(dest, kOld);
  {
    StagedFile staged(dest.c_str(), work);
    ASSERT_TRUE(staged.write([](WritableFile& out) -> Result<Carried> {
      if (const Result<void> w = out.write("new", 3); !w) return Failure(w.error());
      if (const Result<void> a = out.setAttributes(kAttributeReadOnly); !a)
        return Failure(a.error());
      return Carried{kAttributeReadOnly, std::nullopt, 3};
    }));
  }
  ExpectNoLeftovers(1);
  EXPECT_EQ(record.all().find("could not be removed"), std::string::npos) << record.all();
}

TEST_F(FileReplacerTest, PlainCopyReplacesAndCreates) {
  const std::string existing = Add("0", "x.exe");
  const std::string created = Add("0", "new.txt");
  files.put(Source("x.exe"), std::string("new\0bytes", 9), kSourceTimes);
  files.put(Source("new.txt"), "");
  files.put(existing, kOld, kOldTimes);

  EXPECT_EQ(Run(), Outcome::kSuccess);
  EXPECT_EQ(files.at(existing).bytes, std::string("new\0bytes", 9));
  EXPECT_EQ(files.at(existing).times.lastWrite, kSourceTimes.lastWrite);
  EXPECT_EQ(files.at(created).bytes, "");
  ExpectNoLeftovers(4);
}

struct FaultCase {
  const char* name;
  const char* mode;
  std::function<void(FakeFiles&, const std::string& source, const std::string& dest)> fault;
};

// A failed copy leaves the old destination byte for byte, its times and
// attributes, and nothing beside it.
TEST_F(FileReplacerTest, FailuresLeaveTheOldDestinationIntact) {
  const FaultCase cases[] = {
      {"read fails mid shifted copy", "1",
       [](FakeFiles& f, const std::string& s, const std::string&) { f.failReadAfter(s, 1500); }},
      {"write fails mid shifted copy", "1",
       [](FakeFiles& f, const std::string&, const std::string&) { f.failWritesAfter(2000); }},
      {"disk full in plain copy", "0",
       [](FakeFiles& f, const std::string&, const std::string&) { f.failWritesAfter(2000); }},
      {"missing source, shifted", "1",
       [](FakeFiles& f, const std::string& s, const std::string&) { f.remove(s.c_str()); }},
      {"missing source, plain", "0",
       [](FakeFiles& f, const std::string& s, const std::string&) { f.remove(s.c_str()); }},
      {"source held open", "1",
       [](FakeFiles& f, const std::string& s, const std::string&) { f.holdOpen(s); }},
      {"destination held open, shifted", "1",
       [](FakeFiles& f, const std::string&, const std::string& d) { f.holdOpen(d); }},
      {"destination held open, plain", "0",
       [](FakeFiles& f, const std::string&, const std::string& d) { f.holdOpen(d); }},
      {"read-only destination, shifted", "1",
       [](FakeFiles& f, const std::string&, const std::string& d) {
         f.setAttributes(d.c_str(), kAttributeReadOnly);
       }},
      {"read-only destination, plain", "0",
       [](FakeFiles& f, const std::string&, const std::string& d) {
         f.setAttributes(d.c_str(), kAttributeReadOnly);
       }},
      {"destination's attributes unreadable", "1",
       [](FakeFiles& f, const std::string&, const std::string& d) {
         f.failAttributes(d, error::kAccessDenied);
       }},
      {"move refused for longer than the retries", "0",
       [](FakeFiles& f, const std::string&, const std::string& d) { f.refuseMovesTo(d, 1000); }},
  };
  for (const FaultCase& test : cases) {
    SCOPED_TRACE(test.name);
    FakeFiles fresh;
    files = fresh;
    context.files.clear();
    failedFile.clear();
    const std::string dest = Add(test.mode, "big.dll");
    files.put(Source("big.dll"), Pattern(4096), kSourceTimes);
    files.put(dest, kOld, kOldTimes, 0x20);
    test.fault(files, Source("big.dll"), dest);
    const fake::FakeFile before = files.at(dest);

    EXPECT_EQ(Run(), Outcome::kFileNotWritten);
    EXPECT_EQ(failedFile.str(), dest);
    const fake::FakeFile& after = files.at(dest);
    EXPECT_EQ(after.bytes, kOld);
    EXPECT_EQ(after.attributes, before.attributes);
    EXPECT_EQ(after.times.lastWrite, kOldTimes.lastWrite);
    EXPECT_EQ(files.openHandles(), 0);
    for (const std::string& path : files.list())
      EXPECT_EQ(path.find('~'), std::string::npos) << path;
  }
}

// Read-only, hidden and system files are refused as Windows refuses to
// create over them.
TEST_F(FileReplacerTest, ProtectedDestinationIsRefusedBeforeAnythingIsWritten) {
  for (std::uint32_t attribute : {kAttributeReadOnly, kAttributeHidden, kAttributeSystem}) {
    SCOPED_TRACE(attribute);
    FakeFiles fresh;
    files = fresh;
    context.files.clear();
    const std::string dest = Add("1", "ro.dll");
    files.put(Source("ro.dll"), "x");
    files.put(dest, kOld, kOldTimes, attribute);
    EXPECT_EQ(Run(), Outcome::kFileNotWritten);
    EXPECT_EQ(files.at(dest).bytes, kOld);
    for (const std::string& line : files.log()) {
      EXPECT_EQ(line.rfind("createWrite", 0), std::string::npos) << line;
    }
  }
}

TEST_F(FileReplacerTest, MoveRefusedForAMomentIsRetried) {
  const std::string dest = Add("0", "scanned.dll");
  files.put(Source("scanned.dll"), "new");
  files.put(dest, kOld);
  files.refuseMovesTo(dest, 3);
  EXPECT_EQ(Run(), Outcome::kSuccess);
  EXPECT_EQ(files.at(dest).bytes, "new");
  EXPECT_EQ(clock.sleeps, (std::vector<std::uint32_t>{100, 100, 100}));
  ExpectNoLeftovers(2);
}

// The moves are put on disk together once the last one is made, by one flush
// of each destination folder (or of each moved file, where its folder refuses
// one); a move that cannot be put on disk stops the run before the level is
// written.
TEST_F(FileReplacerTest, EveryMoveIsPutOnDiskOnceTheFilesAreMoved) {
  // Two in C:\App, one in C:\App\lib.
  files.addFolder("C:\\App\\lib");
  std::vector<std::string> destinations;
  for (const char* name : {"a.dll", "b.dll", "c.dll"}) {
    destinations.push_back(Add("0", name));
    files.put(Source(name), std::string("new ") + name);
  }
  destinations[1] = "C:\\App\\lib\\b.dll";
  context.files[1].destPath.assign(destinations[1]);
  const auto runLogged = [&](Outcome expected) {
    for (const std::string& destination : destinations) files.put(destination, kOld);
    const std::size_t logged = files.log().size();
    EXPECT_EQ(Run(), expected);
    return std::vector<std::string>(files.log().begin() + logged, files.log().end());
  };
  // Where each line first comes in `log`; its size when it never does.
  const auto at = [](const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) - log.begin();
  };
  const auto lastMove = [&](const std::vector<std::string>& log) {
    std::ptrdiff_t last = 0;
    for (const std::string& destination : destinations)
      last = std::max(last, at(log, "moveOver " + FakeFiles::Key(Temporary(destination, 0)) +
                                        " -> " + destination));
    EXPECT_LT(last, static_cast<std::ptrdiff_t>(log.size()));
    return last;
  };

  // Each destination folder flushed once, after the last move; no file flushed
  // by itself after it.
  std::vector<std::string> log = runLogged(Outcome::kSuccess);
  std::ptrdiff_t moved = lastMove(log);
  for (const std::string folder : {"C:\\App", "C:\\App\\lib"}) {
    EXPECT_GT(at(log, "flushFolder " + folder), moved) << folder;
    EXPECT_LT(at(log, "flushFolder " + folder), static_cast<std::ptrdiff_t>(log.size())) << folder;
    EXPECT_EQ(std::count(log.begin(), log.end(), "flushFolder " + folder), 1) << folder;
  }
  for (const std::string& destination : destinations)
    EXPECT_EQ(at(log, "flush " + FakeFiles::Key(destination)),
              static_cast<std::ptrdiff_t>(log.size()))
        << destination;
  ExpectNoLeftovers(6);

  // A folder that cannot be flushed: the file moved into it is flushed itself.
  files.failFlushesOf("C:\\App\\lib", error::kNotSupported);
  log = runLogged(Outcome::kSuccess);
  moved = lastMove(log);
  const std::ptrdiff_t flushed = at(log, "flush " + FakeFiles::Key(destinations[1]));
  EXPECT_GT(flushed, moved);
  EXPECT_LT(flushed, static_cast<std::ptrdiff_t>(log.size()));
  ExpectNoLeftovers(6);

  // ...and when that flush fails too, the move is not on disk: the run stops.
  files.failFlushesOf(destinations[1], error::kDiskFull);
  const std::size_t told = record.all().size();
  runLogged(Outcome::kFileNotWritten);
  EXPECT_EQ(failedFile.str(), destinations[1]);
  const std::string lines = record.all().substr(told);
  EXPECT_NE(lines.find("b.dll\" (mode 0, plain): replaced, but not put on disk, "),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("3 of 3 files were replaced, the level is not written"), std::string::npos);
  ExpectNoLeftovers(6);
}

TEST_F(FileReplacerTest, MissingFolderIsNotWritten) {
  FileEntry entry;
  entry.mode.assign("1");
  entry.sourceName.assign("a.dll");
  entry.destPath.assign("C:\\App\\missing\\a.dll");
  context.files.push_back(entry);
  files.put(Source("a.dll"), "x");
  EXPECT_EQ(Run(), Outcome::kFileNotWritten);
  EXPECT_EQ(failedFile.str(), "C:\\App\\missing\\a.dll");
  ExpectNoLeftovers(1);
}

TEST_F(FileReplacerTest, ModesAreComparedAsExactText) {
  for (const char* mode : {" 1", "1 ", "01", "0 ", "00", "2", ""}) {
    SCOPED_TRACE(std::string("mode '") + mode + "'");
    context.files.clear();
    const std::string dest = Add(mode, "m.dll");
    files.put(Source("m.dll"), "new");
    files.put(dest, kOld);
    EXPECT_EQ(Run(), Outcome::kFileNotWritten);
    EXPECT_EQ(failedFile.str(), dest);
    EXPECT_EQ(files.at(dest).bytes, kOld);
  }
}

TEST_F(FileReplacerTest, SourcePathIsJoinedAndMustFit) {
  const std::string dest = Add("1", "a.dll");
  files.put("D:\\patch\\SET\\x86\\a.dll", "x");
  EXPECT_EQ(Run(), Outcome::kSuccess);
  EXPECT_NE(
      std::find(files.log().begin(), files.log().end(), "openRead D:\\patch\\SET\\x86\\a.dll"),
      files.log().end());

  // toolDir + "\SET\x86\" + name: 259 bytes are written, 260 are not.
  for (std::size_t length : {259u, 260u}) {
    SCOPED_TRACE(length);
    const std::string tool = "D:\\" + std::string(length - 3 - 9 - 5, 't');
    context.toolDir.assign(tool);
    const std::string source = tool + "\\SET\\x86\\a.dll";
    ASSERT_EQ(source.size(), length);
    files.put(source, Stored("new"));
    files.put(dest, kOld);
    EXPECT_EQ(Run(), length == 259u ? Outcome::kSuccess : Outcome::kFileNotWritten);
    EXPECT_EQ(files.at(dest).bytes, length == 259u ? "new" : kOld);
  }
}

// A failure that can be seen before the first change leaves every entry as
// it was, the ones before it included, and nothing beside them.
TEST_F(FileReplacerTest, FirstFailureStopsTheListBeforeAnyChange) {
  const std::string first = Add("0", "one.dll");
  const std::string second = Add("1", "two.dll");
  const std::string third = Add("0", "three.dll");
  files.put(Source("one.dll"), "1");
  files.put(Source("three.dll"), "3");
  files.put(first, kOld);
  files.put(third, kOld);
  const std::vector<std::string> before = files.list();

  EXPECT_EQ(Run(), Outcome::kFileNotWritten);
  EXPECT_EQ(failedFile.str(), second);
  EXPECT_EQ(files.at(first).bytes, kOld);
  EXPECT_EQ(files.at(third).bytes, kOld);
  EXPECT_EQ(files.list(), before) << "no temporary file left";
}

TEST_F(FileReplacerTest, EmptyListChangesNothing) {
  EXPECT_EQ(Run(), Outcome::kSuccess);
  for (const std::string& line : files.log())  // only the plan's looks
    EXPECT_TRUE(line.rfind("attributes ", 0) == 0 || line.rfind("openRead", 0) == 0 ||
                line == "movesAtRestart")
        << line;
}

// A killed run's leftovers are removed before the destination is written;
// nothing but a regular file of the tool's own names is ever deleted.
TEST_F(FileReplacerTest, LeftoversOfAKilledRunAreRemovedAndNothingElse) {
  const std::string dest = Add("1", "t.dll");
  files.put(Source("t.dll"), Stored("new"));
  files.put(dest, kOld);
  files.put(Temporary(dest, 0), "half written");
  files.put(Temporary(dest, 1), "half written", {}, kAttributeReadOnly);
  files.putLink(Temporary(dest, 2));
  files.addFolder(Temporary(dest, 3));
  files.put(dest + "~0", "someone else's");
  for (int n = 4; n < kTemporaryNames; ++n) files.put(Temporary(dest, n), "left over");

  EXPECT_EQ(Run(), Outcome::kSuccess);
  EXPECT_EQ(files.at(dest).bytes, "new");
  EXPECT_TRUE(files.exists(Temporary(dest, 2)));  // a link is never followed or removed
  EXPECT_EQ(files.at(dest + "~0").bytes, "someone else's");
  for (int n : {0, 1, 4, 5, 9}) EXPECT_FALSE(files.exists(Temporary(dest, n))) << n;
  EXPECT_EQ(files.openHandles(), 0);
}

// Whoever takes a staged file's name after its flush (a program that ignores
// share modes) never gets its file moved into the product: the run refuses
// before its first change when the name is taken before the proof, or that
// file's move when it is taken later.
TEST_F(FileReplacerTest, AStagedNameTakenByAnotherFileIsNeverMoved) {
  struct Row {
    const char* name;
    bool link;
    bool afterProof;
  };
  for (const Row& row :
       {Row{"file before the proof", false, false}, Row{"link before the proof", true, false},
        Row{"file before the move", false, true}, Row{"link before the move", true, true}}) {
    SCOPED_TRACE(row.name);
    context.files.clear();
    const std::string dest = Add("0", std::string(row.name) + ".dll");  // a name of its own
    files.put(Source(row.name + std::string(".dll")), "new");
    files.put(dest, kOld);
    context.ptNo = 1;  // above the installed level: the checks pass
    const Plan plan = MakePlan(context, {files, process}, PlanLook::kBeforeChanges);
    StagedFiles staged;
    ASSERT_EQ(StageFiles(plan, work, staged, failedFile), Outcome::kSuccess);
    ASSERT_EQ(files.openHandles(), 1) << "held from its creation to its move";
    const auto plant = [&] {
      if (row.link) {
        files.putLink(Temporary(dest, 0));
      } else {
        files.put(Temporary(dest, 0), "foreign");
      }
    };
    if (!row.afterProof) plant();
    Outcome result = ProveReplaceable(plan, work, staged, failedFile);
    if (row.afterProof) {
      ASSERT_EQ(result, Outcome::kSuccess);
      plant();
      result = CommitFiles(plan, staged, work, failedFile);
    }
    EXPECT_EQ(result, Outcome::kFileNotWritten);
    EXPECT_EQ(failedFile.str(), dest);
    EXPECT_EQ(files.at(dest).bytes, kOld);
    EXPECT_EQ(files.at(Temporary(dest, 0)).bytes, row.link ? "-> elsewhere" : "foreign");
    EXPECT_NE(record.all().find("another file has taken the staged file's name (1006)"),
              std::string::npos);
    EXPECT_EQ(files.openHandles(), 0);
  }
}

// A run of more files than it holds open closes the rest once they are on
// disk, so no more are open at once than the held ones and a batch; each of
// those is opened again right before its move and moved only when it is
// still the file written, with the bytes written.
TEST_F(FileReplacerTest, FilesBeyondTheHeldOnesAreCheckedAgainBeforeTheirMove) {
  fake::FakeHashing hashing;
  const auto stage = [&](std::size_t count) {
    context.files.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = "f" + std::to_string(i) + ".dll";
      files.put(Add(i % 2 ? "1" : "0", name), kOld);
      files.put(Source(name), i % 2 ? Stored("new " + name) : "new " + name);
    }
    context.ptNo = 1;  // above the installed level: the checks pass
    return MakePlan(context, {files, process}, PlanLook::kBeforeChanges);
  };
  {
    const std::size_t count = kStagedHeldOpen + kStagedFlushedAtOnce + 3;
    const Plan plan = stage(count);
    StagedFiles staged;
    ASSERT_EQ(StageFiles(plan, work, staged, failedFile, &hashing), Outcome::kSuccess);
    EXPECT_EQ(files.openHandles(), static_cast<int>(kStagedHeldOpen));
    // ... and the source being read.
    EXPECT_LE(files.mostOpen(), static_cast<int>(kStagedHeldOpen + kStagedFlushedAtOnce + 1));
    ASSERT_EQ(ProveReplaceable(plan, work, staged, failedFile), Outcome::kSuccess);
    ASSERT_EQ(CommitFiles(plan, staged, work, failedFile), Outcome::kSuccess);
    for (std::size_t i = 0; i < count; i += 997) {
      const std::string name = "f" + std::to_string(i) + ".dll";
      EXPECT_EQ(files.at("C:\\App\\" + name).bytes, "new " + name);
    }
    ExpectNoLeftovers(2 * count);
  }

  struct Row {
    const char* name;
    std::function<void(const std::string& temporary)> meddle;
    const char* leftAtTheName;  // nullptr: nothing
    const char* told;
  };
  // Meddled with during the wait, before the proof, the file is found there
  // and nothing has changed; after the proof, at its own move.
  for (const bool beforeProof : {true, false}) {
    for (const Row& row : {
             Row{"bytes changed", [&](const std::string& t) { files.writeAll(t, "other"); },
                 nullptr, "the staged file was changed after it was written (323)"},
             Row{"name taken", [&](const std::string& t) { files.put(t, "foreign"); }, "foreign",
                 "another file has taken the staged file's name (1006)"},
             Row{"name taken by a link", [&](const std::string& t) { files.putLink(t); },
                 "-> elsewhere", "another file has taken the staged file's name (1006)"},
         }) {
      SCOPED_TRACE(std::string(row.name) + (beforeProof ? ", before the proof" : ""));
      files = FakeFiles();
      files.addFolder("C:\\App");
      const Plan plan = stage(kStagedHeldOpen + 1);
      const std::string first = plan.files.front().destination();
      const std::string last = plan.files.back().destination();
      const std::size_t told = record.all().size();
      StagedFiles staged;
      ASSERT_EQ(StageFiles(plan, work, staged, failedFile, &hashing), Outcome::kSuccess);
      if (beforeProof) {
        row.meddle(Temporary(last, 0));
        EXPECT_EQ(ProveReplaceable(plan, work, staged, failedFile), Outcome::kFileNotWritten);
        EXPECT_EQ(files.at(first).bytes, kOld) << "nothing was changed";
      } else {
        ASSERT_EQ(ProveReplaceable(plan, work, staged, failedFile), Outcome::kSuccess);
        row.meddle(Temporary(last, 0));
        EXPECT_EQ(CommitFiles(plan, staged, work, failedFile), Outcome::kFileNotWritten);
      }
      EXPECT_EQ(failedFile.str(), last);
      EXPECT_EQ(files.at(last).bytes, kOld);
      if (row.leftAtTheName) {
        EXPECT_EQ(files.at(Temporary(last, 0)).bytes, row.leftAtTheName);
      } else {
        EXPECT_FALSE(files.exists(Temporary(last, 0)));
      }
      const std::string lines = record.all().substr(told);
      EXPECT_NE(lines.find(row.told), std::string::npos) << lines.substr(lines.size() - 400);
      if (!beforeProof) {
        EXPECT_NE(lines.find("4096 of 4097 files were replaced"), std::string::npos);
      }
      EXPECT_EQ(files.openHandles(), 0);
      for (const std::string& path : files.list()) {
        EXPECT_TRUE(path == Temporary(last, 0) || path.find("~kvr") == std::string::npos) << path;
      }
    }
  }
}

// Two destinations of one folder whose temporary names meet (their hashes
// agree): staging the second leaves the first one's file alone, also when
// that file is closed until its move (a run read each name's folder for
// leftovers anew and took it for one).
TEST_F(FileReplacerTest, ADestinationWhoseNamesMeetAnothersLeavesItsStagedFileAlone) {
  const auto temporary = [&](const std::string& name) {
    return TemporaryPathOf(("C:\\App\\" + name).c_str(), 0, process)->str();
  };
  ASSERT_EQ(temporary("a.dll"), temporary("b684113.dll"));
  // a.dll is the first file beyond the held ones, and b684113.dll comes once
  // a.dll's batch is flushed and it is closed; the description may spell
  // its folder another way, which is the same folder.
  for (const char* folder : {"App", "APP"}) {
    SCOPED_TRACE(folder);
    files = FakeFiles();
    files.addFolder("C:\\App");
    context.files.clear();
    const auto add = [&](const std::string& name, const char* spelled = "App") {
      files.put(Add("0", name), kOld);
      files.put(Source(name), "new " + name);
      context.files.back().destPath.assign("C:\\" + std::string(spelled) + "\\" + name);
    };
    for (std::size_t i = 0; i < kStagedHeldOpen; ++i) add("f" + std::to_string(i) + ".dll");
    add("a.dll");
    for (std::size_t i = 1; i < kStagedFlushedAtOnce; ++i) add("g" + std::to_string(i) + ".dll");
    add("b684113.dll", folder);
    fake::FakeHashing hashing;
    context.ptNo = 1;  // above the installed level: the checks pass
    const Plan plan = MakePlan(context, {files, process}, PlanLook::kBeforeChanges);
    StagedFiles staged;
    LeftoverNames leftovers;
    FileWork run{files, process, clock, record, &leftovers};
    ASSERT_EQ(StageFiles(plan, run, staged, failedFile, &hashing), Outcome::kSuccess);
    ASSERT_EQ(ProveReplaceable(plan, run, staged, failedFile), Outcome::kSuccess);
    ASSERT_EQ(CommitFiles(plan, staged, run, failedFile), Outcome::kSuccess);
    EXPECT_EQ(files.at("C:\\App\\a.dll").bytes, "new a.dll");
    EXPECT_EQ(files.at("C:\\App\\b684113.dll").bytes, "new b684113.dll");
  }
}

// A temporary name fits 259 bytes wherever its folder leaves room for it (a
// folder of up to 244); a destination in a longer folder is refused before
// anything is written, never handed to the system in a form it refuses.
TEST_F(FileReplacerTest, TemporaryNamesAreShortAndFitOrTheDestinationIsRefused) {
  EXPECT_EQ(Temporary("C:\\App\\a.dll", 0).substr(0, 11), "C:\\App\\~kvr");
  EXPECT_EQ(Temporary("C:\\App\\a.dll", 7).size(), 21u);
  EXPECT_EQ(Temporary("C:\\App\\a.dll", 7).substr(16), "7.tmp");
  EXPECT_EQ(Temporary("C:\\App\\A.DLL", 0), Temporary("C:\\App\\a.dll", 0));
  EXPECT_NE(Temporary("C:\\App\\b.dll", 0), Temporary("C:\\App\\a.dll", 0));
  // A backslash byte inside a double-byte character does not end the folder.
  process.codePage = 932;
  EXPECT_EQ(Temporary("C:\\dir\\\x95\\", 0).substr(0, 11), "C:\\dir\\~kvr");

  struct Row {
    std::size_t folder, length;
    Outcome expected;
  };
  for (const Row& row : {Row{244, 252, Outcome::kSuccess}, Row{244, 259, Outcome::kSuccess},
                         Row{240, 252, Outcome::kSuccess}, Row{245, 252, Outcome::kFileNotWritten},
                         Row{250, 259, Outcome::kFileNotWritten}}) {
    SCOPED_TRACE(std::to_string(row.folder) + " " + std::to_string(row.length));
    const std::string folder = "C:\\" + std::string(row.folder - 3, 'f');
    files.addFolder(folder);
    const std::string dest = folder + "\\" + std::string(row.length - row.folder - 1, 'n');
    ASSERT_EQ(dest.size(), row.length);
    files.put(dest, kOld);
    files.put(Source("t.dll"), Stored("new"));
    context.files.clear();
    FileEntry plain;
    plain.mode.assign("0");
    plain.sourceName.assign("t.dll");
    plain.destPath.assign(dest);
    context.files.push_back(plain);
    const std::size_t logged = files.log().size();
    EXPECT_EQ(Run(), row.expected);
    const bool applied = row.expected == Outcome::kSuccess;
    EXPECT_EQ(files.at(dest).bytes, applied ? Stored("new") : kOld);
    if (!applied) {
      for (std::size_t i = logged; i < files.log().size(); ++i)
        EXPECT_EQ(files.log()[i].find("createWrite"), std::string::npos) << files.log()[i];
      EXPECT_NE(record.all().find("no room for the temporary file"), std::string::npos);
    }
  }
  EXPECT_EQ(files.openHandles(), 0);
}

}  // namespace
}  // namespace kvr
