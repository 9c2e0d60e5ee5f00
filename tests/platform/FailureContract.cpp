// Every failing seam call carries the system's own code for that failure:
// one row per call and cause, checked on every PC. The tool tells "not found"
// from "cannot" by these codes, and the run record shows them.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "World.h"

namespace kvr::contract {
namespace {

// What a row's call runs on: a fresh folder holding the file "a.dll".
struct Scene {
  World& world;
  Files& files;
  std::string folder;
  std::string path(const char* name) const { return folder + "\\" + name; }
  std::string inMissingFolder() const { return folder + "\\missing\\a.dll"; }
};

struct Row {
  const char* name;
  std::uint32_t code;
  std::function<std::uint32_t(Scene&)> call;  // the failing call's carried code
  std::optional<Trait> needs = std::nullopt;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// Another program's hold: an open without sharing.
std::uint32_t WhileHeld(Scene& s, const std::function<std::uint32_t()>& call) {
  const Result<std::unique_ptr<ReadableFile>> holder = s.files.openRead(s.path("a.dll").c_str());
  if (!holder) return 0;
  return call();
}

const Row kRows[] = {
    {"attributes_missing_file", error::kFileNotFound,
     [](Scene& s) { return s.files.attributes(s.path("none").c_str()).error(); }},
    {"attributes_missing_folder", error::kPathNotFound,
     [](Scene& s) { return s.files.attributes(s.inMissingFolder().c_str()).error(); }},
    {"setAttributes_missing_file", error::kFileNotFound,
     [](Scene& s) {
       return s.files.setAttributes(s.path("none").c_str(), kAttributeReadOnly).error();
     }},
    {"openRead_missing_file", error::kFileNotFound,
     [](Scene& s) { return s.files.openRead(s.path("none").c_str()).error(); }},
    {"openRead_missing_folder", error::kPathNotFound,
     [](Scene& s) { return s.files.openRead(s.inMissingFolder().c_str()).error(); }},
    {"openRead_held", error::kSharingViolation,
     [](Scene& s) {
       return WhileHeld(s, [&] { return s.files.openRead(s.path("a.dll").c_str()).error(); });
     },
     Trait::kShareModes},
    {"openReadShared_missing_file", error::kFileNotFound,
     [](Scene& s) { return s.files.openReadShared(s.path("none").c_str()).error(); }},
    {"openReadShared_held", error::kSharingViolation,
     [](Scene& s) {
       return WhileHeld(s, [&] { return s.files.openReadShared(s.path("a.dll").c_str()).error(); });
     },
     Trait::kShareModes},
    {"createWrite_new_over_existing", error::kFileExists,
     [](Scene& s) {
       return s.files.createWrite(s.path("a.dll").c_str(), CreateMode::kNew).error();
     }},
    {"createWrite_missing_folder", error::kPathNotFound,
     [](Scene& s) {
       return s.files.createWrite(s.inMissingFolder().c_str(), CreateMode::kAlways).error();
     }},
    {"createWrite_over_folder", error::kAccessDenied,
     [](Scene& s) { return s.files.createWrite(s.folder.c_str(), CreateMode::kAlways).error(); }},
    {"copy_over_existing", error::kFileExists,
     [](Scene& s) {
       s.world.putFile(s.path("b.dll"), "b");
       return s.files.copy(s.path("a.dll").c_str(), s.path("b.dll").c_str(), true).error();
     }},
    {"copy_missing_source", error::kFileNotFound,
     [](Scene& s) {
       return s.files.copy(s.path("none").c_str(), s.path("b.dll").c_str(), false).error();
     }},
    {"copy_into_missing_folder", error::kPathNotFound,
     [](Scene& s) {
       return s.files.copy(s.path("a.dll").c_str(), s.inMissingFolder().c_str(), false).error();
     }},
    {"replace_missing_source", error::kFileNotFound,
     [](Scene& s) {
       return s.files.replace(s.path("none").c_str(), s.path("a.dll").c_str()).error();
     }},
    {"replace_into_missing_folder", error::kPathNotFound,
     [](Scene& s) {
       return s.files.replace(s.path("a.dll").c_str(), s.inMissingFolder().c_str()).error();
     }},
    {"moveOver_into_missing_folder", error::kPathNotFound,
     [](Scene& s) {
       const Result<std::unique_ptr<WritableFile>> out =
           s.files.createWrite(s.path("new.tmp").c_str(), CreateMode::kNew);
       return out ? out->moveOver(s.inMissingFolder().c_str()).error() : 0;
     }},
    {"checkName_of_a_file_not_made_new", error::kInvalidParameter,
     [](Scene& s) {
       const Result<std::unique_ptr<WritableFile>> out =
           s.files.createWrite(s.path("b.dll").c_str(), CreateMode::kAlways);
       return out ? out->checkName().error() : 0;
     }},
    {"remove_missing_file", error::kFileNotFound,
     [](Scene& s) { return s.files.remove(s.path("none").c_str()).error(); }},
    {"remove_held", error::kSharingViolation,
     [](Scene& s) {
       return WhileHeld(s, [&] { return s.files.remove(s.path("a.dll").c_str()).error(); });
     },
     Trait::kShareModes},
    {"removeRegularFile_folder", error::kAccessDenied,
     [](Scene& s) { return s.files.removeRegularFile(s.folder.c_str()).error(); }},
    {"flushFile_missing_file", error::kFileNotFound,
     [](Scene& s) { return s.files.flushFile(s.path("none").c_str()).error(); }},
    {"flushFolder_missing_folder", error::kPathNotFound,
     [](Scene& s) { return s.files.flushFolder(s.inMissingFolder().c_str()).error(); }},
    {"setTimes_missing_file", error::kFileNotFound,
     [](Scene& s) { return s.files.setTimes(s.path("none").c_str(), FileTimes{}).error(); }},
    {"freeSpace_missing_folder", error::kPathNotFound,
     [](Scene& s) { return s.files.freeSpace(s.inMissingFolder().c_str()).error(); }},
    {"probeExclusiveWrite_missing_file", error::kFileNotFound,
     [](Scene& s) { return s.files.probeExclusiveWrite(s.path("none").c_str()).error(); }},
    {"probeExclusiveWrite_held", error::kSharingViolation,
     [](Scene& s) {
       return WhileHeld(
           s, [&] { return s.files.probeExclusiveWrite(s.path("a.dll").c_str()).error(); });
     },
     Trait::kShareModes},
    {"probeReplaceable_missing_file", error::kFileNotFound,
     [](Scene& s) { return s.files.probeReplaceable(s.path("none").c_str()).error(); }},
    {"probeReplaceable_missing_folder", error::kPathNotFound,
     [](Scene& s) { return s.files.probeReplaceable(s.inMissingFolder().c_str()).error(); }},
    {"probeReplaceable_held", error::kSharingViolation,
     [](Scene& s) {
       return WhileHeld(s,
                        [&] { return s.files.probeReplaceable(s.path("a.dll").c_str()).error(); });
     },
     Trait::kShareModes},
    {"write_full_volume", error::kDiskFull,
     [](Scene& s) {
       const std::string full = s.world.fullVolumeFile();
       Result<std::unique_ptr<WritableFile>> out =
           s.files.createWrite(full.c_str(), CreateMode::kAlways);
       if (!out) return 0u;
       const std::string block(64 * 1024, 'x');
       return out->write(block.data(), block.size()).error();
     }},
    {"copySecurityFrom_missing_file", error::kFileNotFound,
     [](Scene& s) {
       Result<std::unique_ptr<WritableFile>> out =
           s.files.createWrite(s.path("s.tmp").c_str(), CreateMode::kNew);
       if (!out) return 0u;
       return out->copySecurityFrom(s.path("none").c_str()).error();
     }},
    {"profile_write_missing_folder", error::kPathNotFound,
     [](Scene& s) {
       return s.world.platform()
           .profile.write("LICENSE", "PTNO", "2", s.inMissingFolder().c_str())
           .error();
     }},
    {"registry_open_missing_key", error::kFileNotFound,
     [](Scene& s) {
       const std::string key = s.world.freshRegistryKey() + "\\NoSuchKey";
       return s.world.platform().registry.open(RootKey::kCurrentUser, key.c_str()).error();
     },
     Trait::kRegistry},
    {"registry_query_missing_value", error::kFileNotFound,
     [](Scene& s) {
       const std::string path = s.world.freshRegistryKey();
       auto key = s.world.platform().registry.open(RootKey::kCurrentUser, path.c_str());
       if (!key) return 0u;
       return key->query("NoSuchValue", 1024).error();
     },
     Trait::kRegistry},
    {"registry_query_over_capacity", error::kMoreData,
     [](Scene& s) {
       const std::string path = s.world.freshRegistryKey();
       auto key = s.world.platform().registry.open(RootKey::kCurrentUser, path.c_str());
       if (!key) return 0u;
       const std::string text(1024, 'l');
       if (!key->set("TooLong", kRegSz, text.c_str(), text.size() + 1)) return 0u;
       return key->query("TooLong", 1024).error();
     },
     Trait::kRegistry},
    {"registry_query_deleted_key", error::kKeyDeleted,
     [](Scene& s) {
       const std::string path = s.world.freshRegistryKey();
       auto key = s.world.platform().registry.open(RootKey::kCurrentUser, path.c_str());
       if (!key) return 0u;
       s.world.removeRegistryKey(path);
       return key->query("Value", 1024).error();
     },
     Trait::kRegistry},
    {"registry_set_deleted_key", error::kKeyDeleted,
     [](Scene& s) {
       const std::string path = s.world.freshRegistryKey();
       auto key = s.world.platform().registry.open(RootKey::kCurrentUser, path.c_str());
       if (!key) return 0u;
       s.world.removeRegistryKey(path);
       return key->set("Value", kRegSz, "\"a\"", 3).error();
     },
     Trait::kRegistry},
    {"registry_flush_deleted_key", error::kKeyDeleted,
     [](Scene& s) {
       const std::string path = s.world.freshRegistryKey();
       auto key = s.world.platform().registry.open(RootKey::kCurrentUser, path.c_str());
       if (!key) return 0u;
       s.world.removeRegistryKey(path);
       return key->flush().error();
     },
     Trait::kRegistry},
    // A window that is gone (here one that never was) cannot be asked to quit.
    {"postQuit_no_such_window", error::kInvalidWindowHandle,
     [](Scene& s) {
       Desktop& desktop = s.world.platform().desktop;
       s.world.openWindow("KvrPostedClass", "Kvr posted window");
       const WindowId window = desktop.findByClass("KvrPostedClass");
       return window == 0 ? 0u : desktop.postQuit(window + 4096).error();
     },
     Trait::kDesktop},
};

class FailureContract : public ::testing::TestWithParam<Row> {};

TEST_P(FailureContract, CarriesTheSystemCodeOfThatFailure) {
  std::unique_ptr<World> world = MakeWorld();
  if (GetParam().needs) {
    if (const char* why = world->lacks(*GetParam().needs)) GTEST_SKIP() << why;
  }
  Scene scene{*world, world->platform().files, world->freshFolder()};
  world->putFile(scene.path("a.dll"), "a");
  EXPECT_EQ(GetParam().call(scene), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(EachCall, FailureContract, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace kvr::contract
