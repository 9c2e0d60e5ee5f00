// What a run of the patch will do on this PC, worked out once before anything
// changes: every file, registry value and the level stamp as an operation,
// each with its refusal if it has one, and the verdict: the outcome the run
// ends with and the entry it stops at. The run tells the verdict and, when
// there is none, carries the operations out; kvrPack plan and verify print
// the same plan. Making it only reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/FixedText.h"
#include "base/Outcome.h"
#include "plan/EntryRules.h"
#include "plan/FileMode.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"
#include "settings/SourceManifestFile.h"

namespace kvr {

// What a destination that another program holds means for the run.
enum class HeldFate {
  kFree,       // nobody holds it
  kStops,      // the run stops before any change (exit code 2)
  kAtRestart,  // replaced when the PC next starts: the run ends with 3010
  // It holds the patch's bytes already (the restart that finished an
  // earlier run of this patch put them there, and a service holds it again
  // at every start): left as it is, the run goes on to the level.
  kInPlace,
};

// One FILEn entry: its source copied over its destination.
struct FileOperation {
  const FileEntry* entry = nullptr;       // in the run's context
  std::optional<FileMode> mode;           // nullopt: a mode the tool does not know
  std::optional<FixedText<260>> source;   // toolDir\SET\<platform>\name; nullopt: too long
  std::string relativeSource;             // SET\<platform>\name
  bool exists = false;                    // the destination is there now
  const ManifestEntry* listed = nullptr;  // its manifest line, with a usable manifest
  std::optional<EntryProblem> refusal;    // why it cannot be copied
  // Looked at only for PlanLook::kEverything: how the source's bytes differ
  // from its manifest line, and the code another program holds the
  // destination with now.
  std::optional<std::string> damaged;
  std::optional<std::uint32_t> held;
  HeldFate fate = HeldFate::kFree;  // what `held` means (FateOfHeld)
  // Given to the new file instead of the source's own (the way back gives
  // the kept file's times and attributes); nullopt: carried from the source.
  std::optional<FileTimes> times;
  std::optional<std::uint32_t> attributes;

  const char* destination() const { return entry->destPath.c_str(); }
};

// One REGISTRYn entry: quoted when `handled`, else left as it is.
struct ValueOperation {
  const RegistryEntry* entry = nullptr;
  bool handled = false;
  std::string name;     // hive\keyPath\valueName
  bool looked = false;  // false on a system without a registry
  bool found = false;   // the value is there (of whatever type)
  Quoting quoting;      // once looked at without a refusal
  std::optional<EntryProblem> refusal;
};

// The new level written into the install information.
struct StampOperation {
  const char* key = "";  // PTNO, or SPNO64 for a service pack
  std::int32_t level = 0;
  // The value written as it is stored (the way back writes the kept one);
  // empty: the level, encoded.
  std::string text;
  // The way back: the install information's bytes before the patch, written
  // whole instead of the value when it holds exactly `restoreOver` (what the
  // patch's stamp made of it, nothing changed since); nullopt: the value.
  std::optional<std::string> restore;
  std::string restoreOver;
  bool exists = false;  // the install information is there
  bool gone = false;    // its folder is there, the file is not
  std::optional<EntryProblem> refusal;
  // Looked at only for PlanLook::kEverything: the code the install
  // information refuses a move over it with now.
  std::optional<std::uint32_t> held;
};

// The sources by their names against the manifest.
enum class SourcesProblem {
  kNone,
  kManifestUnusable,
  kNotListed,      // a named source the manifest does not list (`path`)
  kListedMissing,  // a listed source that is not in the folder (`path`)
  kUnnamed,        // a listed source the description does not name (`path`)
};

// A restart of the PC scheduled by an earlier run of the tool and not yet
// made: the system will then move its staged files over their destinations.
struct PendingRestart {
  RestartMove move;  // the first of the tool's scheduled moves
  // Every scheduled move of the tool's puts this very patch's bytes over one
  // of its destinations: the pending restart completes this patch.
  bool completesThisPatch = false;
};

// Where the run stops, in the order it meets them.
enum class PlanStage {
  kNone,    // nowhere: the run asks the product to quit and makes the changes
  kChecks,  // the installed version, edition and level
  kKept,    // the way back: nothing whole was kept for this patch (see RevertPlan)
  // A restart is pending that completes an earlier run: nothing may change
  // before it (kRestartRequired when it completes this patch, else
  // kRestartPending).
  kRestartPending,
  kSources,  // the manifest against the sources' names
  kFile,     // files[at] is refused
  kRoom,     // a volume has no room for the new files
  kValue,    // values[at] is refused
  kStamp,    // the install information is refused
  // Found only once the product has quit (PlanLook::kEverything):
  kSourceContent,  // files[at]'s source is not the file its manifest line lists
  kHeld,           // another program holds files[at]
  kStampHeld,      // another program holds the install information against its move
};

struct Plan {
  Outcome checks = Outcome::kSuccess;
  std::optional<PendingRestart> pending;
  // The code the system's schedule of moves could not be read with: the run
  // then goes on as if none were pending, and says so.
  std::optional<std::uint32_t> scheduleUnreadable;
  LoadedManifest manifest;
  // How the record names what lists the sources' digests.
  std::string manifestName = kSourceManifestName;
  // The plan of taking the patch back (RevertPlan): a run stopped half-way
  // is finished by /Revert, not by the patch.
  bool wayBack = false;
  SourcesProblem sources = SourcesProblem::kNone;
  std::string sourcesPath;  // the source the sources' problem names
  std::vector<FileOperation> files;
  std::optional<RoomProblem> room;
  std::vector<ValueOperation> values;
  StampOperation stamp;
  Outcome verdict = Outcome::kSuccess;
  PlanStage stopsAt = PlanStage::kNone;
  std::size_t at = 0;  // the entry of a stage that names one

  Plan() = default;
  Plan(Plan&&) = default;
  Plan& operator=(Plan&&) = default;
  // `listed` points into `manifest`: a copy would point into the original.
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;
};

// How far a plan looks.
enum class PlanLook {
  // What the run looks at before the product is asked to quit.
  kBeforeChanges,
  // Also what the run finds out later: each listed source's bytes against
  // its manifest line, and destinations another program holds now.
  kEverything,
};

// What making a plan reads. Without a registry (kvrPack on Linux) the values
// are not looked at; without hashing the sources' bytes are not.
struct PlanSources {
  Files& files;
  Process& process;
  Registry* registry = nullptr;
  Hashing* hashing = nullptr;
};

// The plan for `context` (loaded) on this PC. Never changes anything.
Plan MakePlan(const RunContext& context, const PlanSources& pc, PlanLook look);

// Keeps `stage` as where the plan stops, with `verdict` and the entry `at`,
// unless an earlier stop was found: the run stops at the first.
void StopAt(Plan& plan, PlanStage stage, Outcome verdict, std::size_t at = 0);

// The verdict of a stop that is found only once the product has quit
// (kSourceContent, kHeld, kStampHeld): the plan predicts it and the step
// that finds it in the run returns it. A source not as listed is a damaged
// patch folder (kSettingsUnusable), or on the way back a damaged kept copy
// (kNothingKept); a held file is not written (kFileNotWritten).
Outcome LateVerdict(const Plan& plan, PlanStage stage);

// The rest of a plan once its files and values are there: the stamp (the
// key and level `context` records) looked at,
// then with PlanLook::kEverything each listed source's bytes, the holders of
// the destinations (held ones waiting for the next start when
// `allowRestart`) and of the install information.
void FinishPlan(Plan& plan, const RunContext& context, const PlanSources& pc, PlanLook look,
                bool allowRestart);

// What a hold with `code` (nullopt: none) on `file`'s destination means:
// a patch that allows it (`allowRestart`) leaves a file held by a program
// that shares nothing that would let it be replaced now for the next start,
// or as it is when it holds exactly the patch's bytes already; any other
// hold stops the run. The run and the plan decide by this alone.
HeldFate FateOfHeld(const FileOperation& file, std::optional<std::uint32_t> code, bool allowRestart,
                    Files& files);

// Looks for a restart an earlier run of the tool left scheduled (see
// PendingRestart), into `plan.pending` or `plan.scheduleUnreadable`.
void FindPendingRestart(Plan& plan, const PlanSources& pc);

// The key and level a run of `context` records, and the level of that key
// installed now.
const char* StampKeyOf(const RunContext& context);
std::int32_t StampLevelOf(const RunContext& context);
std::int32_t InstalledLevelOf(const RunContext& context);

}  // namespace kvr
