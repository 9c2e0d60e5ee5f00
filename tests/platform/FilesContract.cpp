// What the tool relies on from Files, checked against the fake and Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "World.h"
#include "steps/FileReplacer.h"
#include "steps/ShiftCopy.h"

namespace kvr::contract {
namespace {

// Recent FILETIME values (2021), distinct for each time.
const FileTimes kTimes{132539328000000000ull, 132539328123456700ull, 132539328111111100ull};

class FilesContract : public ::testing::Test {
 protected:
  void SetUp() override { folder = world->freshFolder(); }
  std::string Path(const char* name) const { return folder + "\\" + name; }
  // Writes through the seam and sets the three times.
  void Write(const std::string& path, const std::string& bytes, const FileTimes& times) {
    std::unique_ptr<WritableFile> out = files.createWrite(path.c_str(), CreateMode::kAlways);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write(bytes.data(), bytes.size()));
    ASSERT_TRUE(out->setTimes(times));
  }
  // Times as the file now has them. Reading a file may set its last-access
  // time to now, so tests take the times before any read of the bytes.
  FileTimes TimesOf(const std::string& path) {
    std::unique_ptr<ReadableFile> in = files.openRead(path.c_str());
    EXPECT_TRUE(in);
    if (!in) return {};
    const Result<FileTimes> times = in->times();
    return times ? *times : FileTimes{};
  }
  void ExpectWriteAndAccessTimes(const FileTimes& actual, const FileTimes& expected) {
    EXPECT_EQ(actual.lastWrite, expected.lastWrite);
    EXPECT_EQ(actual.lastAccess, expected.lastAccess);
    if (!world->lacks(Trait::kCreationTime)) {
      EXPECT_EQ(actual.creation, expected.creation);
    }
  }

  std::unique_ptr<World> world = MakeWorld();
  Files& files = world->platform().files;
  FileWork work{files, world->platform().process, world->platform().clock,
                world->platform().record};
  std::string folder;
};

TEST_F(FilesContract, WrittenBytesAndTimesReadBack) {
  const std::string bytes = std::string("\x00\x01\xFF", 3) + std::string(3000, 'x');
  Write(Path("a.bin"), bytes, kTimes);

  std::unique_ptr<ReadableFile> in = files.openRead(Path("a.bin").c_str());
  ASSERT_TRUE(in);
  ExpectWriteAndAccessTimes(in->times().value(), kTimes);
  std::string read;
  char block[1024];
  for (;;) {
    const Result<std::size_t> got = in->read(block, sizeof block);
    ASSERT_TRUE(got);
    if (*got == 0) break;  // end of file: success with 0 bytes
    EXPECT_LE(*got, sizeof block);
    read.append(block, *got);
  }
  EXPECT_EQ(read, bytes);
  in.reset();
  EXPECT_EQ(world->fileBytes(Path("a.bin")), bytes);
}

TEST_F(FilesContract, OpenWithoutSharingBlocksEveryOtherUse) {
  KVR_REQUIRE(world, kShareModes);
  world->putFile(Path("held.dll"), "held");
  world->putFile(Path("other.dll"), "other");
  {
    std::unique_ptr<ReadableFile> holder = files.openRead(Path("held.dll").c_str());
    ASSERT_TRUE(holder);
    EXPECT_FALSE(files.openRead(Path("held.dll").c_str()));
    EXPECT_FALSE(files.createWrite(Path("held.dll").c_str(), CreateMode::kAlways));
    EXPECT_FALSE(files.replace(Path("other.dll").c_str(), Path("held.dll").c_str()));
    EXPECT_FALSE(files.remove(Path("held.dll").c_str()));
  }
  EXPECT_EQ(world->fileBytes(Path("held.dll")), "held");
  EXPECT_EQ(world->fileBytes(Path("other.dll")), "other");
  EXPECT_TRUE(files.openRead(Path("held.dll").c_str()));  // closed with its owner
}

// A second copy of the tool loads its settings while a run copies the install
// information or proves it replaceable: neither open stops the other, and
// nobody writes the file meanwhile. (Whether the move itself then passes a
// reader is the system's: Windows lets it, Wine refuses it while anyone has
// the file open, which the move's retries wait out.)
TEST_F(FilesContract, ASharedReadLetsOthersReadAndReplaceButNotWrite) {
  KVR_REQUIRE(world, kShareModes);
  world->putFile(Path("Kovra.ini"), "[LICENSE]\r\nPTNO=2\r\n");
  world->putFile(Path("other.ini"), "other");
  Profile& profile = world->platform().profile;
  {
    std::unique_ptr<ReadableFile> holder = files.openReadShared(Path("Kovra.ini").c_str());
    ASSERT_TRUE(holder);
    EXPECT_EQ(profile.read("LICENSE", "PTNO", Path("Kovra.ini").c_str()), "2");
    std::unique_ptr<ReadableFile> second = files.openReadShared(Path("Kovra.ini").c_str());
    ASSERT_TRUE(second);
    char byte = 0;
    EXPECT_EQ(*second->read(&byte, 1), 1u);
    EXPECT_TRUE(files.probeReplaceable(Path("Kovra.ini").c_str()));
    EXPECT_FALSE(files.openRead(Path("Kovra.ini").c_str())) << "an open without sharing";
    EXPECT_FALSE(files.createWrite(Path("Kovra.ini").c_str(), CreateMode::kAlways));
    EXPECT_FALSE(files.probeExclusiveWrite(Path("Kovra.ini").c_str()));
  }
  {
    // Held without sharing, the file refuses a shared reader and the profile.
    std::unique_ptr<ReadableFile> holder = files.openRead(Path("Kovra.ini").c_str());
    ASSERT_TRUE(holder);
    EXPECT_FALSE(files.openReadShared(Path("Kovra.ini").c_str()));
    EXPECT_EQ(profile.read("LICENSE", "PTNO", Path("Kovra.ini").c_str()), "");
  }
  EXPECT_EQ(world->fileBytes(Path("Kovra.ini")), "[LICENSE]\r\nPTNO=2\r\n");
}

TEST_F(FilesContract, CreateNewFailsOnAnExistingFileAndAlwaysEmptiesIt) {
  world->putFile(Path("x.txt"), "old");
  EXPECT_FALSE(files.createWrite(Path("x.txt").c_str(), CreateMode::kNew));
  EXPECT_EQ(world->fileBytes(Path("x.txt")), "old");
  EXPECT_TRUE(files.createWrite(Path("x.txt").c_str(), CreateMode::kAlways));
  EXPECT_EQ(world->fileBytes(Path("x.txt")), "");
  EXPECT_TRUE(files.createWrite(Path("new.txt").c_str(), CreateMode::kNew));
  EXPECT_EQ(world->fileBytes(Path("new.txt")), "");
}

TEST_F(FilesContract, CopyCarriesLastWriteTimeAndReadOnly) {
  Write(Path("src.dll"), "source", kTimes);
  ASSERT_TRUE(files.setAttributes(Path("src.dll").c_str(), kAttributeReadOnly));
  world->putFile(Path("dst.dll"), "old");

  EXPECT_FALSE(files.copy(Path("src.dll").c_str(), Path("dst.dll").c_str(), true));
  EXPECT_EQ(world->fileBytes(Path("dst.dll")), "old");
  EXPECT_TRUE(files.copy(Path("src.dll").c_str(), Path("new.dll").c_str(), true));
  EXPECT_EQ(world->fileBytes(Path("new.dll")), "source");
  EXPECT_EQ(TimesOf(Path("new.dll")).lastWrite, kTimes.lastWrite);
  EXPECT_TRUE(*files.attributes(Path("new.dll").c_str()) & kAttributeReadOnly);

  EXPECT_TRUE(files.setAttributes(Path("new.dll").c_str(), kAttributeNormal));
  EXPECT_FALSE(*files.attributes(Path("new.dll").c_str()) & kAttributeReadOnly);
  EXPECT_TRUE(files.remove(Path("new.dll").c_str()));
  EXPECT_FALSE(files.attributes(Path("new.dll").c_str()));
}

// A finished temporary file moved over the destination keeps its times, also
// when the destination is made read-only afterwards.
TEST_F(FilesContract, ReplaceMovesOverAnExistingFileKeepingItsTimes) {
  Write(Path("t.tmp"), "new", kTimes);
  world->putFile(Path("d.dll"), "old");
  ASSERT_TRUE(files.replace(Path("t.tmp").c_str(), Path("d.dll").c_str()));
  EXPECT_FALSE(files.attributes(Path("t.tmp").c_str()));
  ASSERT_TRUE(files.setAttributes(Path("d.dll").c_str(), kAttributeReadOnly));
  ExpectWriteAndAccessTimes(TimesOf(Path("d.dll")), kTimes);
  files.setAttributes(Path("d.dll").c_str(), kAttributeNormal);
  EXPECT_EQ(world->fileBytes(Path("d.dll")), "new");

  EXPECT_FALSE(files.replace(Path("missing").c_str(), Path("d.dll").c_str()));
  EXPECT_EQ(world->fileBytes(Path("d.dll")), "new");
}

// The order in which the tool writes beside a destination, moves the file
// over it and restores its read-only attribute works on both platforms.
TEST_F(FilesContract, ShiftedCopyOfAReadOnlySourceReplacesTheDestination) {
  Write(Path("src.bin"), std::string("\x01\x00\xFF", 3), kTimes);
  ASSERT_TRUE(files.setAttributes(Path("src.bin").c_str(), kAttributeReadOnly));
  world->putFile(Path("dst.bin"), "old");

  ASSERT_TRUE(ShiftCopy(FileMode::kShifted, ShiftWay::kRestore, Path("src.bin").c_str(),
                        Path("dst.bin").c_str(), work)
                  .ok());
  // The source's times as they are after it has been read (reading may have
  // set its last-access time to now).
  ExpectWriteAndAccessTimes(TimesOf(Path("dst.bin")), TimesOf(Path("src.bin")));
  EXPECT_EQ(TimesOf(Path("dst.bin")).lastWrite, kTimes.lastWrite);
  EXPECT_TRUE(*files.attributes(Path("dst.bin").c_str()) & kAttributeReadOnly);
  EXPECT_EQ(world->fileBytes(Path("dst.bin")), std::string("\x00\xFF\xFE", 3));
  EXPECT_FALSE(files.attributes(
      TemporaryPathOf(Path("dst.bin").c_str(), 0, world->platform().process)->c_str()));

  // Now read-only itself, the destination is refused and left as it is.
  world->putFile(Path("next.bin"), "next");
  EXPECT_EQ(ShiftCopy(FileMode::kShifted, ShiftWay::kRestore, Path("next.bin").c_str(),
                      Path("dst.bin").c_str(), work)
                .error(),
            error::kFileReadOnly);
  EXPECT_EQ(world->fileBytes(Path("dst.bin")), std::string("\x00\xFF\xFE", 3));
  files.setAttributes(Path("dst.bin").c_str(), kAttributeNormal);
}

// A move over a file (the level stamp's over the install information) is
// refused by every program that holds the file without sharing its deletion,
// whatever else it shares; the probe says so before anything is moved, and
// the hold itself is left as it was.
TEST_F(FilesContract, AReplaceableProbePassesOnlyHoldersThatShareDeleting) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> share;  // nullopt: nobody holds the file
    std::uint32_t code;                  // 0: the probe passes
  } const cases[] = {
      {"not held", std::nullopt, 0},
      {"held sharing reading", kShareRead, error::kSharingViolation},
      {"held sharing reading and writing", kShareRead | kShareWrite, error::kSharingViolation},
      {"held sharing reading, writing and deleting", kShareRead | kShareWrite | kShareDelete, 0},
      {"held sharing nothing", 0u, error::kSharingViolation},
  };
  world->putFile(Path("Kovra.ini"), "[LICENSE]\r\nPTNO=2\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.share && world->lacks(Trait::kShareModes)) continue;
    std::shared_ptr<void> holder;
    if (c.share) {
      holder = world->holdOpen(Path("Kovra.ini"), *c.share);
      ASSERT_TRUE(holder);
    }
    EXPECT_EQ(files.probeReplaceable(Path("Kovra.ini").c_str()).error(), c.code);
    // The probe took nothing from the holder: a reader that it lets in reads.
    if (!c.share || (*c.share & kShareRead)) {
      EXPECT_TRUE(files.openReadShared(Path("Kovra.ini").c_str()));
    }
  }
  EXPECT_EQ(world->fileBytes(Path("Kovra.ini")), "[LICENSE]\r\nPTNO=2\r\n");
}

TEST_F(FilesContract, MissingFilesAndFoldersFail) {
  const std::string inMissing = folder + "\\missing\\a.dll";
  world->putFile(Path("a.dll"), "a");
  EXPECT_FALSE(files.attributes(inMissing.c_str()));
  EXPECT_FALSE(files.openRead(Path("none").c_str()));
  EXPECT_FALSE(files.createWrite(inMissing.c_str(), CreateMode::kNew));
  EXPECT_FALSE(files.copy(Path("a.dll").c_str(), inMissing.c_str(), false));
  EXPECT_FALSE(files.copy(Path("none").c_str(), Path("b.dll").c_str(), false));
  EXPECT_FALSE(world->fileBytes(Path("b.dll")));
  EXPECT_TRUE(*files.attributes(folder.c_str()) & 0x10u);  // a folder
}

// One read of a folder gives the names that match a pattern, whatever their
// case; a folder without any gives none, a missing one fails.
TEST_F(FilesContract, NamesInAFolderMatchAPatternInAnyCase) {
  world->putFile(Path("~kvr0A1B20.tmp"), "a");
  world->putFile(Path("~KVRffff01.TMP"), "b");
  world->putFile(Path("~kvr0A1B20.tmp.keep"), "c");
  world->putFile(Path("kvr1.tmp"), "d");
  Result<std::vector<std::string>> names = files.namesIn(folder.c_str(), "~kvr*.tmp");
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"~KVRffff01.TMP", "~kvr0A1B20.tmp"}));
  names = files.namesIn(folder.c_str(), "none*.tmp");
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->empty());
  EXPECT_EQ(files.namesIn(Path("missing").c_str(), "*").error(), error::kPathNotFound);
}

// Many files flushed at once: a code for each, in their order, and every
// file whole and closable afterwards.
TEST_F(FilesContract, ManyFilesAreFlushedAtOnce) {
  EXPECT_TRUE(files.flushAll({}).empty());
  std::vector<std::unique_ptr<WritableFile>> outs;
  std::vector<WritableFile*> toFlush;
  for (int i = 0; i < 20; ++i) {
    outs.push_back(
        files.createWrite(Path(("m" + std::to_string(i)).c_str()).c_str(), CreateMode::kNew));
    ASSERT_TRUE(outs.back());
    const std::string bytes(1000 + i, static_cast<char>('a' + i));
    ASSERT_TRUE(outs.back()->write(bytes.data(), bytes.size()));
    toFlush.push_back(outs.back().get());
  }
  const std::vector<Result<void>> flushed = files.flushAll(toFlush);
  ASSERT_EQ(flushed.size(), 20u);
  for (const Result<void>& one : flushed) EXPECT_EQ(one.error(), 0u);
  outs.clear();
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(world->fileBytes(Path(("m" + std::to_string(i)).c_str())),
              std::string(1000 + i, static_cast<char>('a' + i)));
}

// The durable and reparse-safe calls, and a temporary file given up through
// its own handle. (The codes of failures: FailureContract.)
TEST_F(FilesContract, FlushesAndSafeRemoval) {
  {
    std::unique_ptr<WritableFile> out = files.createWrite(Path("t.tmp").c_str(), CreateMode::kNew);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write("new", 3));
    EXPECT_TRUE(out->flush());
    EXPECT_TRUE(out->times());
  }
  EXPECT_TRUE(files.flushFile(Path("t.tmp").c_str()));
  EXPECT_TRUE(files.flushFolder(folder.c_str()));
  EXPECT_TRUE(files.setTimes(Path("t.tmp").c_str(), kTimes));
  ExpectWriteAndAccessTimes(TimesOf(Path("t.tmp")), kTimes);
  {
    std::unique_ptr<WritableFile> out =
        files.createWrite(Path("gone.tmp").c_str(), CreateMode::kNew);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write("half", 4));
    EXPECT_TRUE(out->discard());
  }
  EXPECT_FALSE(world->fileBytes(Path("gone.tmp")));

  ASSERT_TRUE(files.setAttributes(Path("t.tmp").c_str(), kAttributeReadOnly));
  EXPECT_TRUE(files.removeRegularFile(Path("t.tmp").c_str()));
  EXPECT_FALSE(world->fileBytes(Path("t.tmp")));
  EXPECT_TRUE(files.removeRegularFile(Path("t.tmp").c_str()));  // none there
  EXPECT_FALSE(files.removeRegularFile(folder.c_str()));        // a folder is not removed
  EXPECT_TRUE(files.attributes(folder.c_str()));
}

// A kept copy: a second name of a file survives a new file moved over the
// first, without a byte copied; a private folder is made once, kept, and
// removed only when empty.
TEST_F(FilesContract, ASecondNameKeepsTheOldFileThroughAReplaceAndAPrivateFolderHoldsIt) {
  const std::string kept = Path("kept");
  ASSERT_TRUE(files.makePrivateFolder(kept.c_str()));
  EXPECT_TRUE(files.makePrivateFolder(kept.c_str()));  // already there: kept as it is
  EXPECT_TRUE(files.attributes(kept.c_str()).value() & kAttributeDirectory);
  EXPECT_EQ(files.makePrivateFolder(Path("no\\such").c_str()).error(), error::kPathNotFound);

  Write(Path("app.dll"), "old", kTimes);
  const std::string second = kept + "\\f1";
  ASSERT_TRUE(files.link(Path("app.dll").c_str(), second.c_str()));
  const std::uint32_t exists = files.link(Path("app.dll").c_str(), second.c_str()).error();
  EXPECT_TRUE(exists == error::kAlreadyExists || exists == error::kFileExists) << exists;
  EXPECT_EQ(files.link(Path("none").c_str(), (kept + "\\f2").c_str()).error(),
            error::kFileNotFound);
  Write(Path("new.tmp"), "new", kTimes);
  ASSERT_TRUE(files.replace(Path("new.tmp").c_str(), Path("app.dll").c_str()));
  ExpectWriteAndAccessTimes(TimesOf(second), kTimes);  // before a read sets the access time
  EXPECT_EQ(world->fileBytes(Path("app.dll")), "new");
  EXPECT_EQ(world->fileBytes(second), "old");

  EXPECT_EQ(files.namesIn(kept.c_str(), "*").value(), std::vector<std::string>{"f1"});
  EXPECT_FALSE(files.removeFolder(kept.c_str()));  // not empty
  ASSERT_TRUE(files.remove(second.c_str()));
  EXPECT_TRUE(files.removeFolder(kept.c_str()));
  EXPECT_FALSE(files.attributes(kept.c_str()));
}

}  // namespace
}  // namespace kvr::contract

namespace kvr::contract {
namespace {

class FilesLinkContract : public FilesContract {};

// A name planted beside the product's files (a leftover temporary name) never
// lets the tool delete or change a file elsewhere.
TEST_F(FilesLinkContract, SafeRemovalLeavesLinksAndWhatTheyReachAlone) {
  world->putFile(Path("victim.dll"), "victim");
  world->plantLink(Path("symbolic.tmp"), Path("victim.dll"), false);
  world->putFile(Path("readonly.dll"), "read-only");
  ASSERT_TRUE(files.setAttributes(Path("readonly.dll").c_str(), kAttributeReadOnly));
  world->plantLink(Path("hard.tmp"), Path("readonly.dll"), true);
  world->plantLink(Path("dangling.tmp"), Path("none.dll"), false);

  EXPECT_FALSE(files.removeRegularFile(Path("symbolic.tmp").c_str()));
  EXPECT_EQ(world->fileBytes(Path("victim.dll")), "victim");
  EXPECT_FALSE(files.removeRegularFile(Path("hard.tmp").c_str()));
  EXPECT_EQ(world->fileBytes(Path("readonly.dll")), "read-only");
  EXPECT_EQ(*files.attributes(Path("readonly.dll").c_str()) & kAttributeReadOnly,
            kAttributeReadOnly);
  // A dangling link: Windows opens and refuses the link, Wine cannot see it;
  // either way nothing is made where it points, and no new file takes its name.
  files.removeRegularFile(Path("dangling.tmp").c_str());
  EXPECT_FALSE(files.createWrite(Path("dangling.tmp").c_str(), CreateMode::kNew));
  EXPECT_FALSE(world->fileBytes(Path("none.dll")));
  // The name asked for in other letter case is still the file itself (where
  // names match so).
  if (!world->lacks(Trait::kCaseFoldedNames)) {
    world->putFile(Path("Plain.tmp"), "plain");
    EXPECT_TRUE(files.removeRegularFile(Path("PLAIN.TMP").c_str()));
    EXPECT_FALSE(world->fileBytes(Path("Plain.tmp")));
  }
}

// A new file held open is moved over its destination through its own handle,
// as it was written; a name that another file or a link took meanwhile (from
// where share modes do not bind) is refused, and nothing it reaches is moved.
TEST_F(FilesLinkContract, ANewFileMovesItselfAndNothingThatTookItsName) {
  world->putFile(Path("dst.dll"), "old");
  {
    std::unique_ptr<WritableFile> out = files.createWrite(Path("a.tmp").c_str(), CreateMode::kNew);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write("new", 3));
    ASSERT_TRUE(out->flush());
    EXPECT_TRUE(out->checkName());
    ASSERT_TRUE(out->moveOver(Path("dst.dll").c_str()));
  }
  EXPECT_EQ(world->fileBytes(Path("dst.dll")), "new");
  EXPECT_FALSE(world->fileBytes(Path("a.tmp")));

  world->putFile(Path("outside.dll"), "outside");
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "link" : "file");
    const std::string staged = Path(link ? "link.tmp" : "file.tmp");
    std::unique_ptr<WritableFile> out = files.createWrite(staged.c_str(), CreateMode::kNew);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write("staged", 6));
    ASSERT_TRUE(out->flush());
    if (!world->takeName(staged, "foreign", link ? Path("outside.dll") : ""))
      GTEST_SKIP() << "nothing passes the share modes here";
    EXPECT_EQ(out->checkName().error(), error::kFileInvalid);
    EXPECT_EQ(out->moveOver(Path("dst.dll").c_str()).error(), error::kFileInvalid);
    out.reset();
    EXPECT_EQ(world->fileBytes(Path("dst.dll")), "new");
    EXPECT_EQ(world->fileBytes(Path("outside.dll")), "outside");
    if (!link) {
      EXPECT_EQ(world->fileBytes(staged), "foreign");
    }
  }
}

// A new file closed once on disk is opened again only while its name still
// reaches that very file; it then reads back what was written and moves
// itself over its destination.
TEST_F(FilesLinkContract, AClosedNewFileIsReopenedOnlyWhileItIsTheFileWritten) {
  const auto made = [&](const std::string& path) -> FileId {
    std::unique_ptr<WritableFile> out = files.createWrite(path.c_str(), CreateMode::kNew);
    EXPECT_TRUE(out);
    if (!out) return {};
    EXPECT_TRUE(out->write("staged", 6));
    EXPECT_TRUE(out->flush());
    const Result<FileId> id = out->id();
    return id ? *id : FileId{};
  };
  world->putFile(Path("dst.dll"), "old");
  const FileId id = made(Path("a.tmp"));
  {
    Result<std::unique_ptr<WritableFile>> again = files.reopenStaged(Path("a.tmp").c_str(), id);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again->id(), id);
    char bytes[16] = {};
    const Result<std::size_t> got = again->read(bytes, sizeof bytes);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(bytes, *got), "staged");
    EXPECT_EQ(*again->read(bytes, sizeof bytes), 0u);
    // Held without sharing meanwhile.
    if (!world->lacks(Trait::kShareModes)) {
      EXPECT_FALSE(files.openRead(Path("a.tmp").c_str()));
    }
    ASSERT_TRUE(again->moveOver(Path("dst.dll").c_str()));
  }
  EXPECT_EQ(world->fileBytes(Path("dst.dll")), "staged");
  EXPECT_EQ(files.reopenStaged(Path("a.tmp").c_str(), id).error(), error::kFileNotFound);

  // Another file of the name, a link to another file, a file with a second
  // name: none is the file written, alone.
  const FileId other = made(Path("b.tmp"));
  world->putFile(Path("c.tmp"), "foreign");
  EXPECT_EQ(files.reopenStaged(Path("c.tmp").c_str(), other).error(), error::kFileInvalid);
  world->plantLink(Path("link.tmp"), Path("c.tmp"), false);
  EXPECT_EQ(files.reopenStaged(Path("link.tmp").c_str(), other).error(), error::kFileInvalid);
  EXPECT_EQ(world->fileBytes(Path("c.tmp")), "foreign");
  world->plantLink(Path("hard.tmp"), Path("b.tmp"), true);
  EXPECT_EQ(files.reopenStaged(Path("b.tmp").c_str(), other).error(), error::kFileInvalid);
  EXPECT_EQ(world->fileBytes(Path("b.tmp")), "staged");
}

// Attributes set through the new file's handle, and the old file's security
// given to it, come along when it is moved over the old file.
TEST_F(FilesLinkContract, ANewFileTakesAttributesAndSecurityBeforeItsMove) {
  KVR_REQUIRE(world, kFileSecurity);
  // Everyone may change it; the folder would give a new file less.
  const std::string open = "O:BAG:SYD:P(A;;FA;;;WD)(A;;FA;;;SY)";
  world->putFile(Path("settings.ini"), "old");
  world->putSecurity(Path("settings.ini"), open);
  const std::string before = world->securityOf(Path("settings.ini"));
  ASSERT_NE(before, "");
  ASSERT_TRUE(files.createWrite(Path("plain.tmp").c_str(), CreateMode::kNew));
  ASSERT_NE(world->securityOf(Path("plain.tmp")), before) << "a new file has the folder's";
  {
    std::unique_ptr<WritableFile> out = files.createWrite(Path("s.tmp").c_str(), CreateMode::kNew);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write("new", 3));
    EXPECT_TRUE(out->copySecurityFrom(Path("settings.ini").c_str()));
    EXPECT_TRUE(out->setAttributes(kAttributeHidden));
    EXPECT_FALSE(out->copySecurityFrom(Path("none.ini").c_str()));
    EXPECT_TRUE(out->flush());
  }
  ASSERT_TRUE(files.replace(Path("s.tmp").c_str(), Path("settings.ini").c_str()));
  EXPECT_EQ(world->fileBytes(Path("settings.ini")), "new");
  EXPECT_EQ(world->securityOf(Path("settings.ini")), before);
  EXPECT_EQ(*files.attributes(Path("settings.ini").c_str()) & kAttributeHidden, kAttributeHidden);
  EXPECT_TRUE(files.setAttributes(Path("settings.ini").c_str(), kAttributeNormal));
}

}  // namespace
}  // namespace kvr::contract
