// Every failure a run can see before its first change, placed at the last
// entry of a several-file patch: the run leaves the PC exactly as it was and
// ends with the table's exit code and box, its record naming the cause; the
// plan made for the same PC has that verdict, and kvrPack plan prints it.
// One table for all three, on the in-memory PC.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <tuple>

#include "EncodedIni.h"
#include "FakePlatform.h"
#include "OutcomeReport.h"
#include "Run.h"
#include "TypicalPc.h"
#include "cli/Commands.h"
#include "cli/PatchOnThisPc.h"
#include "host/PointedProcess.h"
#include "plan/Plan.h"
#include "settings/SourceManifest.h"

namespace kvr {
namespace {

using testing::kTypicalInstallInfo;
using testing::kTypicalKey;
using testing::TypicalPc;

// kvrPack's host, standing on the in-memory PC: paths are the seam's own.
class FakeHost : public pack::HostPlatform {
 public:
  explicit FakeHost(fake::FakePlatform& pc) : pc_(pc), process_(pc.process) {}
  Process& process() override { return process_; }
  Files& files() override { return pc_.files; }
  Profile& profile() override { return pc_.profile; }
  Hashing& hashing() override { return pc_.hashing; }
  Registry* registry() override { return &pc_.registry; }
  Desktop* desktop() override { return &pc_.desktop; }
  bool ToolRunning() override { return false; }
  std::optional<std::string> SeamPath(const std::string& hostPath) override { return hostPath; }
  std::string HostSpelling(const std::string& seamPath) override { return seamPath; }
  std::filesystem::path HostPathOf(const std::string& seamPath) override { return seamPath; }
  void SetModulePath(const std::string& seamPath) override { process_.modulePath = seamPath; }
  void SetWindowsDirectory(const std::string& seamPath) override { process_.windowsDir = seamPath; }
  int AnsiCodePage() override { return static_cast<int>(pc_.process.codePage); }
  bool UseAnsiCodePage(int codePage) override { return codePage == AnsiCodePage(); }

 private:
  fake::FakePlatform& pc_;
  pack::PointedProcess process_;
};

// Three files, each source and destination with times of its own, and two
// values.
TypicalPc ThreeFilesTwoValues() {
  TypicalPc pc;
  pc.files = {{false, "a.dll", "bin\\a.dll", "new a", "old a", {11, 12, 13}, {1, 2, 3}},
              {true, "b.dat", "bin\\b.dat", "new b", "old b", {21, 22, 23}, {4, 5, 6}},
              {false, "c.cfg", "conf\\c.cfg", "new c", "old c", {31, 32, 33}, {7, 8, 9}}};
  pc.values = {{"Path", "C:\\K\\k.exe"}, {"Help", "C:\\K\\help"}};
  return pc;
}

// The patch description again, its last file going to `lastDestination`
// and FILES as `files` says.
void PutPatch(fake::FakePlatform& pc, const std::string& lastDestination, int files = 3) {
  TypicalPc patch = ThreeFilesTwoValues();
  patch.files.back().destination = lastDestination;
  patch.fileCount = files;
  patch.PutDescription(pc);
}

// Everything of the PC that a run may change: every file with its bytes,
// times and attributes, and the two registry values with their types.
using Snapshot =
    std::map<std::string,
             std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t, std::uint32_t>>;
Snapshot Take(const fake::FakePlatform& pc) {
  Snapshot snapshot;
  for (const std::string& path : pc.files.list()) {
    const fake::FakeFile& f = pc.files.at(path);
    snapshot[path] = {f.bytes, f.times.creation, f.times.lastAccess, f.times.lastWrite,
                      f.attributes};
  }
  for (const char* name : {"Path", "Help"}) {
    const auto value = pc.registry.value(RootKey::kLocalMachine, kTypicalKey, name);
    snapshot[std::string("registry ") + name] = {
        value ? std::string(value->data.begin(), value->data.end()) : "<missing>", 0, 0, 0,
        value ? value->type : 0};
  }
  return snapshot;
}

// The exit codes foreseen for the PC `arrange` makes: the verdict of the
// plan made from the settings the run loads, and what kvrPack plan prints
// and exits with. Neither changes the PC.
struct Foreseen {
  int plan = 0;
  int pack = 0;
  std::string printed;
};
Foreseen Foresee(const std::function<void(fake::FakePlatform&)>& arrange) {
  fake::FakePlatform pc;
  arrange(pc);
  const Snapshot before = Take(pc);
  FakeHost host(pc);
  Foreseen foreseen;
  const std::optional<pack::PatchOnThisPc> patch =
      pack::LoadPatchOnThisPc(host, "C:\\patch", std::string("C:\\WINDOWS"));
  Outcome verdict = patch ? patch->loaded : Outcome::kUnexpected;
  if (verdict == Outcome::kSuccess)
    verdict = MakePlan(patch->context, {pc.files, pc.process, &pc.registry, &pc.hashing},
                       PlanLook::kEverything)
                  .verdict;
  foreseen.plan = LookupOutcome(verdict).exitCode;
  std::ostringstream out, err;
  foreseen.pack =
      pack::RunPack({"plan", "--windows-dir", "C:\\WINDOWS", "C:\\patch"}, out, err, host);
  foreseen.printed = out.str() + err.str();
  pc.files.release("C:\\K\\conf\\c.cfg");
  EXPECT_EQ(Take(pc), before) << "the plan changes nothing";
  return foreseen;
}

TEST(PreflightTest, AFailureSeenBeforeTheFirstChangeLeavesThePcAsItWasAndPlanPredictsIt) {
  const std::string fileBox =
      "I failed to update the file (C:\\K\\conf\\c.cfg).\nPlease check to see if not read-only, "
      "or have access permissions.";
  const std::string valueBox =
      "Failed to update the registry value (HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovra\\Studio\\Help)."
      "\nPlease check that the value exists and that you have access permissions.";
  const struct {
    const char* name;
    std::function<void(fake::FakePlatform&)> fault;
    int exitCode;
    std::string box;       // the error box's text
    const char* recorded;  // what the record says of the cause
  } rows[] = {
      {"destination folder missing", [](fake::FakePlatform& pc) { PutPatch(pc, "gone\\c.cfg"); }, 2,
       "I failed to update the file (C:\\K\\gone\\c.cfg).\nPlease check to see if not "
       "read-only, or have access permissions.",
       "its folder is missing"},
      {"destination read-only",
       [](fake::FakePlatform& pc) { pc.files.setAttributes("C:\\K\\conf\\c.cfg", 0x1); }, 2,
       fileBox, "it is read-only"},
      {"destination hidden",
       [](fake::FakePlatform& pc) { pc.files.setAttributes("C:\\K\\conf\\c.cfg", 0x2); }, 2,
       fileBox, "hidden or system"},
      {"destination system",
       [](fake::FakePlatform& pc) { pc.files.setAttributes("C:\\K\\conf\\c.cfg", 0x4); }, 2,
       fileBox, "hidden or system"},
      {"destination held by another program",
       [](fake::FakePlatform& pc) { pc.files.holdOpen("C:\\K\\conf\\c.cfg"); }, 2, fileBox,
       "it is in use; held by a program the system does not name (holder unknown); sharing "
       "violation (32)"},
      {"source missing",
       [](fake::FakePlatform& pc) { pc.files.remove("C:\\patch\\SET\\x86\\c.cfg"); }, 2, fileBox,
       "the source SET\\x86\\c.cfg is missing"},
      {"disk full at the last file",
       [](fake::FakePlatform& pc) {
         pc.files.put("C:\\patch\\SET\\x86\\c.cfg", std::string(4096, 'c'));
         pc.files.failWritesAfter(1000);
       },
       2, fileBox, "disk full (112)"},
      {"no room on the volume",
       [](fake::FakePlatform& pc) {
         pc.files.put("C:\\patch\\SET\\x86\\c.cfg", std::string(4096, 'c'));
         pc.files.setFreeSpace(4000);
       },
       2,
       "I failed to update the file (C:\\K\\bin\\a.dll).\nPlease check to see if not read-only, "
       "or have access permissions.",
       "not enough room on \"C:\\\": "},
      {"registry value missing",
       [](fake::FakePlatform& pc) {
         fake::FakeRegistry registry;
         registry.putText(RootKey::kLocalMachine, kTypicalKey, "Path", "C:\\K\\k.exe");
         pc.registry = registry;
       },
       6, valueBox, "the value cannot be read"},
      {"registry value not text",
       [](fake::FakePlatform& pc) {
         pc.registry.put(RootKey::kLocalMachine, kTypicalKey, "Help", 4,
                         std::string("\1\0\0\0", 4));
       },
       6, valueBox, "it is not a text value"},
      {"registry value too long to quote",
       [](fake::FakePlatform& pc) {
         pc.registry.putText(RootKey::kLocalMachine, kTypicalKey, "Help", std::string(1022, 'h'));
       },
       6, valueBox, "too long to quote"},
      {"install information read-only",
       [](fake::FakePlatform& pc) { pc.files.setAttributes(kTypicalInstallInfo, 0x1); }, 2,
       "I failed to update the file (C:\\WINDOWS\\Kovra.ini).\nPlease check to see if not "
       "read-only, or have access permissions.",
       "level stamp PTNO=3 in \"C:\\WINDOWS\\Kovra.ini\": not written"},
      // Another program (an editor, a backup agent) holds the install
      // information open without sharing its deletion: the stamp's move would
      // be refused after every file was replaced, so the run stops first.
      {"install information held, sharing reading",
       [](fake::FakePlatform& pc) {
         pc.files.holdOpen(kTypicalInstallInfo, {{"C:\\Tools\\editor.exe", 4711, ""}},
                           fake::kShareRead);
       },
       2,
       "I failed to update the file (C:\\WINDOWS\\Kovra.ini).\nPlease check to see if not "
       "read-only, or have access permissions.",
       "level stamp PTNO=3 in \"C:\\WINDOWS\\Kovra.ini\": not written, it is in use; held by "
       "\"C:\\Tools\\editor.exe\" (process 4711); sharing violation (32)"},
      {"install information held, sharing reading and writing",
       [](fake::FakePlatform& pc) {
         pc.files.holdOpen(kTypicalInstallInfo, {}, fake::kShareRead | fake::kShareWrite);
       },
       2,
       "I failed to update the file (C:\\WINDOWS\\Kovra.ini).\nPlease check to see if not "
       "read-only, or have access permissions.",
       "level stamp PTNO=3 in \"C:\\WINDOWS\\Kovra.ini\": not written, it is in use; held by a "
       "program the system does not name (holder unknown); sharing violation (32)"},
      // Sharing nothing, it cannot even be read: the settings do not load.
      {"install information held, sharing nothing",
       [](fake::FakePlatform& pc) { pc.files.holdOpen(kTypicalInstallInfo); }, 5,
       "A failure occurred loading Patch 3 information.", "Kovra.ini"},
      {"FILES unreadable",
       [](fake::FakePlatform& pc) {
         std::string ini = pc.files.at("C:\\patch\\kvrIni.ini").bytes;
         ini.replace(ini.find("FILES=") + 6,
                     ini.find('\n', ini.find("FILES=")) - ini.find("FILES=") - 6,
                     testing::EncodeForIni("3 files"));
         pc.files.put("C:\\patch\\kvrIni.ini", ini);
       },
       5, "A failure occurred loading Patch 3 information.", "FILES"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake::FakePlatform pc;
    ThreeFilesTwoValues().Install(pc);
    row.fault(pc);
    const Snapshot before = Take(pc);

    EXPECT_EQ(kvr::Run("", pc.platform), row.exitCode);
    pc.files.release("C:\\K\\conf\\c.cfg");
    EXPECT_EQ(Take(pc), before) << pc.record.all();
    // A load failure comes before the confirmation; the others after it.
    ASSERT_EQ(pc.messages.shown.size(), row.exitCode == 5 ? 1u : 2u);
    EXPECT_EQ(pc.messages.shown.back().text, row.box);
    EXPECT_NE(pc.record.all().find(row.recorded), std::string::npos) << pc.record.all();
    if (row.exitCode != 5) {
      EXPECT_NE(pc.record.all().find("nothing was changed"), std::string::npos);
    }

    // Only the free space is not looked at ahead: a full disk is found while
    // staging, still before the first change.
    const bool foreseeable = std::string(row.name) != "disk full at the last file";
    const Foreseen foreseen = Foresee([&](fake::FakePlatform& planned) {
      ThreeFilesTwoValues().Install(planned);
      row.fault(planned);
    });
    EXPECT_EQ(foreseen.plan, foreseeable ? row.exitCode : 0);
    EXPECT_EQ(foreseen.pack, foreseen.plan) << foreseen.printed;
  }
}

// With a patch that allows finishing at the next restart, plan predicts 3010
// for a held file, naming its holder, before the run and (the restart
// pending) after it; after the restart, with the holder back on the file
// that now holds the patch's bytes, 0.
TEST(PreflightTest, PlanPredictsARestartWhereAHeldFileWillBeScheduled) {
  TypicalPc typical = ThreeFilesTwoValues();
  typical.moreDescription = {testing::Enc("RESTART_REPLACE", "1")};
  fake::FakePlatform pc;
  typical.Install(pc);
  pc.files.holdOpen("C:\\K\\conf\\c.cfg", {{"C:\\Agent\\agent.exe", 77, ""}});
  const auto plan = [&](const char* says, int exitCode = 3010) {
    FakeHost host(pc);
    std::ostringstream out, err;
    EXPECT_EQ(pack::RunPack({"plan", "--windows-dir", "C:\\WINDOWS", "C:\\patch"}, out, err, host),
              exitCode)
        << out.str() << err.str();
    EXPECT_NE(out.str().find(says), std::string::npos) << out.str();
  };
  plan("held by C:\\Agent\\agent.exe (process 77): will be replaced when the PC restarts");
  EXPECT_EQ(kvr::Run("/Silent", pc.platform), 3010);
  plan("a restart of the PC is pending");

  pc.files.release("C:\\K\\conf\\c.cfg");
  pc.files.restart();
  pc.files.holdOpen("C:\\K\\conf\\c.cfg", {{"C:\\Agent\\agent.exe", 77, ""}}, fake::kShareRead);
  plan("holds the patch's bytes already, left as it is", 0);
  pc.process.existingMutexes.clear();
  EXPECT_EQ(kvr::Run("/Silent", pc.platform), 0);
}

}  // namespace
}  // namespace kvr

namespace kvr {
namespace {

// The manifest kvrPack build would write for the typical PC's patch folder.
std::string ManifestOfTypicalPatch(fake::FakePlatform& pc) {
  std::vector<ManifestEntry> entries;
  for (const char* name : {"a.dll", "b.dat", "c.cfg"}) {
    const std::string bytes = pc.files.at(std::string("C:\\patch\\SET\\x86\\") + name).bytes;
    std::unique_ptr<Sha256> sha = pc.hashing.startSha256();
    sha->update(bytes.data(), bytes.size());
    entries.push_back({std::string("SET\\x86\\") + name, bytes.size(), *sha->finish()});
  }
  return FormatSourceManifest(entries);
}

// A patch folder damaged on its way is refused with exit code 5 before
// anything changes; the same folder undamaged applies.
TEST(SourceManifestTest, ADamagedFolderIsRefusedBeforeAnyChange) {
  constexpr char kManifest[] = "C:\\patch\\kvrPatch.sha256";
  const auto edit = [](fake::FakePlatform& pc, const std::string& path,
                       const std::function<void(std::string&)>& change) {
    std::string bytes = pc.files.at(path).bytes;
    change(bytes);
    pc.files.put(path, bytes);
  };
  const struct {
    const char* name;
    std::function<void(fake::FakePlatform&)> damage;
    int exitCode;
    const char* recorded;
  } rows[] = {
      {"undamaged", [](fake::FakePlatform&) {}, 0, "each is checked while it is staged"},
      {"a source cut short by one byte",
       [&](fake::FakePlatform& pc) {
         edit(pc, "C:\\patch\\SET\\x86\\b.dat", [](std::string& b) { b.pop_back(); });
       },
       5, "SET\\x86\\b.dat: 5 bytes, SHA-256 "},
      {"a byte flipped",
       [&](fake::FakePlatform& pc) {
         edit(pc, "C:\\patch\\SET\\x86\\c.cfg", [](std::string& b) { b[0] ^= 1; });
       },
       5, " expected; 5 bytes, SHA-256 "},
      {"two sources damaged: the first of the description is named",
       [&](fake::FakePlatform& pc) {
         edit(pc, "C:\\patch\\SET\\x86\\c.cfg", [](std::string& b) { b[0] ^= 1; });
         edit(pc, "C:\\patch\\SET\\x86\\b.dat", [](std::string& b) { b.pop_back(); });
       },
       5, "SET\\x86\\b.dat: 5 bytes, SHA-256 "},
      {"a source missing",
       [](fake::FakePlatform& pc) { pc.files.remove("C:\\patch\\SET\\x86\\c.cfg"); }, 5,
       "but missing"},
      {"a source renamed",
       [](fake::FakePlatform& pc) {
         pc.files.replace("C:\\patch\\SET\\x86\\c.cfg", "C:\\patch\\SET\\x86\\c2.cfg");
       },
       5, "but missing"},
      // Not damage: a PC the patch has no files for. The sources are missing
      // there, so the file is refused (2) with the cause, nothing changed.
      {"a PC of a platform the patch was not built for",
       [](fake::FakePlatform& pc) {
         ASSERT_TRUE(pc.profile.write("LICENSE", "PLATFORM", testing::EncodeForIni("x64").c_str(),
                                      testing::kTypicalInstallInfo));
       },
       2, "is missing: the patch has no files for this PC's platform x64"},
      {"a listed source the description does not name",
       [](fake::FakePlatform& pc) { PutPatch(pc, "conf\\c.cfg", 2); }, 5,
       "not named by the patch description"},
      {"a manifest missing a line",
       [&](fake::FakePlatform& pc) {
         edit(pc, kManifest, [](std::string& m) {
           const std::size_t at = m.find("SET/x86/c.cfg");
           m.erase(m.rfind("# size", at), std::string::npos);
         });
       },
       5, "is not listed in"},
      {"a malformed manifest",
       [&](fake::FakePlatform& pc) {
         edit(pc, kManifest, [](std::string& m) { m += "not a manifest line\n"; });
       },
       5, "is unusable"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake::FakePlatform pc;
    ThreeFilesTwoValues().Install(pc);
    pc.files.put(kManifest, ManifestOfTypicalPatch(pc));
    row.damage(pc);
    const Snapshot before = Take(pc);
    EXPECT_EQ(kvr::Run("/Silent", pc.platform), row.exitCode) << pc.record.all();
    EXPECT_NE(pc.record.all().find(row.recorded), std::string::npos) << pc.record.all();
    // The plan sees each damage as the run meets it, the altered bytes too.
    const Foreseen foreseen = Foresee([&](fake::FakePlatform& planned) {
      ThreeFilesTwoValues().Install(planned);
      planned.files.put(kManifest, ManifestOfTypicalPatch(planned));
      row.damage(planned);
    });
    EXPECT_EQ(foreseen.plan, row.exitCode);
    EXPECT_EQ(foreseen.pack, row.exitCode) << foreseen.printed;
    if (row.exitCode == 0) continue;
    EXPECT_EQ(Take(pc), before) << pc.record.all();
    EXPECT_NE(pc.record.all().find("nothing was changed"), std::string::npos);
  }
}

TEST(SourceManifestTest, WithoutAManifestTheRecordSaysTheSourcesAreNotVerified) {
  fake::FakePlatform pc;
  ThreeFilesTwoValues().Install(pc);
  EXPECT_EQ(kvr::Run("/Silent", pc.platform), 0);
  EXPECT_NE(pc.record.all().find("sources not verified (no manifest)"), std::string::npos);
}

// The way back on the in-memory PC, where other programs hold files and the
// registry is there: kvrPack plan --revert names where the real /Revert
// stops, a file the patch made included, and predicts its code.
TEST(PreflightTest, PlanRevertNamesWhereTheRealRevertStops) {
  const struct {
    const char* name;
    std::function<void(fake::FakePlatform&)> arrange;
    int exitCode;
    std::vector<std::string> says;
  } rows[] = {
      {"nothing in the way",
       [](fake::FakePlatform&) {},
       0,
       {"file 1        C:\\K\\bin\\a.dll: will be given back from C:\\WINDOWS\\kvrPatch\\Kept\\",
        "file 3        C:\\K\\bin\\c.cfg: will be removed (the patch made it)",
        "registry 2    HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovra\\Studio\\Help: will be given back as "
        "it was (type 1, 10 bytes)",
        "predicted     exit code 0"}},
      {"a kept file's destination held",
       [](fake::FakePlatform& pc) { pc.files.holdOpen("C:\\K\\bin\\b.dat"); },
       2,
       {"file 2        C:\\K\\bin\\b.dat: another program holds it",
        "predicted     exit code 2: a file could not be written (C:\\K\\bin\\b.dat)"}},
      {"the file the patch made held",
       [](fake::FakePlatform& pc) { pc.files.holdOpen("C:\\K\\bin\\c.cfg"); },
       2,
       {"file 3        C:\\K\\bin\\c.cfg: another program holds it",
        "predicted     exit code 2: a file could not be written (C:\\K\\bin\\c.cfg)"}},
      {"a later patch applied",
       [](fake::FakePlatform& pc) {
         ASSERT_TRUE(pc.profile.write("LICENSE", "PTNO", testing::EncodeForIni("4").c_str(),
                                      kTypicalInstallInfo));
       },
       14,
       {"the installed patch level 4 is not this patch's 3", "predicted     exit code 14"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake::FakePlatform pc;
    TypicalPc typical = ThreeFilesTwoValues();
    typical.files.back().oldBytes.clear();  // the patch makes c.cfg, in bin
    typical.files.back().destination = "bin\\c.cfg";
    typical.moreDescription = {testing::Enc("REVERTIBLE", "1")};
    typical.Install(pc);
    ASSERT_EQ(kvr::Run("/Silent", pc.platform), 0) << pc.record.all();
    row.arrange(pc);
    FakeHost host(pc);
    std::ostringstream out, err;
    EXPECT_EQ(pack::RunPack({"plan", "--revert", "--windows-dir", "C:\\WINDOWS", "C:\\patch"}, out,
                            err, host),
              row.exitCode)
        << out.str() << err.str();
    for (const std::string& says : row.says)
      EXPECT_NE(out.str().find(says), std::string::npos) << says << "\n" << out.str();
    pc.process.existingMutexes.clear();
    EXPECT_EQ(kvr::Run("/Revert /Silent", pc.platform), row.exitCode) << pc.record.all();
  }
}

}  // namespace
}  // namespace kvr
