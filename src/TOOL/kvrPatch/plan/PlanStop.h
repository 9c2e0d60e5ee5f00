// What a stop of the plan means, told once: the record's lines for the stop
// the run meets before any change, the names its report gives, and its
// outcome (the plan's verdict). The run and the way back raise what this
// returns; no step maps a stage to an outcome of its own.
#pragma once

#include <cstdint>
#include <string>

#include "base/FixedText.h"
#include "base/Outcome.h"
#include "base/RecordLine.h"
#include "plan/Plan.h"
#include "plan/RevertPlan.h"
#include "settings/RunContext.h"

namespace kvr {

// The names the report of a stop gives.
struct StopNames {
  FixedText<260>& failedFile;
  FixedText<1024>& failedValue;
};

// Tells the record why the run stops where `plan` stops before any change
// (its checks, the kept copy, a pending restart, the sources, a file or a
// file the patch made, the room, a value, the install information), fills
// `names`, and returns plan.verdict; kSuccess, telling nothing, when the
// plan stops nowhere before the changes. `revert`: the plan is the way back.
// A stop at the checks is told by the run's own line about them.
Outcome TellStop(const RunContext& context, const Plan& plan, RunRecord& record, StopNames names,
                 const RevertPlan* revert = nullptr);

// What a stop of the plan is about, for whoever names it in its own
// spelling (kvrPack plan prints it): nothing, or a file or value by the
// names the patch and the PC give it.
struct StopSubject {
  enum class Kind {
    kNothing,      // the checks, the kept copy, a pending restart
    kManifest,     // the source manifest itself; text: its name
    kSource,       // a source, as the patch folder names it
    kKeptFile,     // a kept file of the way back, its whole path
    kDestination,  // a product file, its whole path
    kValue,        // a registry value, hive\key\name
    kInstallInfo,  // the install information, its whole path
  };
  Kind kind = Kind::kNothing;
  std::string text;
};

// What `plan` (the way back's with `revert`) stops at, whether before any
// change or once the product has quit.
StopSubject SubjectOfStop(const RunContext& context, const Plan& plan,
                          const RevertPlan* revert = nullptr);

// Tells the record how the sources will be checked, once the plan is past
// them: against the manifest as they are staged, or not verified.
void TellSourcesChecked(const Plan& plan, RunRecord& record);

// `file "SOURCE" -> "DESTINATION" (mode ...)`: how the record names an entry.
void NameEntry(RecordLine& line, const FileOperation& file);
// `level stamp KEY=N in "PATH"`: how the record names the stamp.
void NameStamp(RecordLine& line, const RunContext& context, const StampOperation& stamp);
// The record's line for a value the tool does not quote.
void NotQuoted(RecordLine& line, const EntryProblem& problem);
// A file the patch made, refused or held: told as a file is, named in
// `failedFile`; kFileNotWritten.
Outcome TellRemovalRefused(const RemovalOperation& removal, std::uint32_t code, const char* why,
                           RunRecord& record, FixedText<260>& failedFile);

}  // namespace kvr
