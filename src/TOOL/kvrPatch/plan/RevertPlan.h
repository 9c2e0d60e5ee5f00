// What taking a patch back will do on this PC, worked out before anything
// changes, in the same terms as the patch's own plan: the kept files as the
// sources of file operations over their destinations (checked against the
// kept digests as they are read), the files the patch made to be removed,
// the values to be given back their type and data, and the level before as
// the stamp. kvrPack plan --revert prints the same plan. Making it only
// reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plan/KeptManifest.h"
#include "plan/Plan.h"

namespace kvr {

// A destination the patch made, removed by the way back.
struct RemovalOperation {
  const FileEntry* entry = nullptr;
  bool exists = false;
  std::optional<EntryProblem> refusal;  // why it cannot be removed
  std::optional<std::uint32_t> held;    // PlanLook::kEverything: who holds it, as for a file
};

// A value given back as it was.
struct RestoreOperation {
  const KeptValue* kept = nullptr;
  std::string name;  // hive\keyPath\valueName
  std::optional<EntryProblem> refusal;
};

struct RevertPlan {
  // Checks: the installed version and edition as for the patch, then the
  // level exactly this patch's (kNotAtThisLevel). kKept: no whole kept copy
  // (kNothingKept), `keptProblem` says why; nullopt while a whole copy is kept.
  Plan plan;
  LoadedKept kept;
  std::optional<std::string> keptProblem;
  std::vector<RemovalOperation> removals;
  std::vector<RestoreOperation> restores;
  // The first removal or restore refused, told by the run as a file or a
  // value; nullopt for none. A stop at a removal has `plan.at` = the number
  // of files + its index.
  std::optional<std::size_t> refusedRemoval;
  std::optional<std::size_t> refusedRestore;

  RevertPlan() = default;
  RevertPlan(RevertPlan&&) = default;
  RevertPlan& operator=(RevertPlan&&) = default;
};

// Whether `context`'s patch may be taken back as far as the install
// information tells: kSuccess, the patch's own version and edition refusals,
// or kNotAtThisLevel.
Outcome RevertCheck(const RunContext& context);

// The plan of taking `context`'s patch back on this PC. Never changes
// anything.
RevertPlan MakeRevertPlan(const RunContext& context, const PlanSources& pc, PlanLook look);

}  // namespace kvr
