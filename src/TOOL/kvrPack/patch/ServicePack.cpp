/*
 * Compares the PC's service pack with the one a patch belongs to, and turns the result into
 * warnings for plan and check and into verify's verdict. FitOfServicePack is the one comparison
 * the other functions build on. ServicePackNote first points the host's module path at the
 * folder's kvrPatch.exe, then loads the description as the tool would.
 */
#include "patch/ServicePack.h"

#include "base/Outcome.h"
#include "settings/PatchDescription.h"

namespace kvr::pack {
namespace {

std::string Sp(std::int32_t number) {
  return "service pack " + std::to_string(number);
}

}  // namespace

ServicePackFit FitOfServicePack(const RunContext& c) {
  // Only a patch can misfit: a service pack, or a patch at the PC's own SPNO, counts as kSame.
  if (c.kind() != ModuleKind::kPatch || c.productSpNo == c.spNo) return ServicePackFit::kSame;
  return c.productSpNo < c.spNo ? ServicePackFit::kPcEarlier : ServicePackFit::kPcLater;
}

std::string ServicePackWarning(const RunContext& c) {
  // Mirrors the tool's level check: the patch runs only when its PTNO exceeds the PC's, so what
  // the run would do is told only then.
  const bool applies = c.ptNo > c.productPtNo;  // the tool's own rule for a patch
  switch (FitOfServicePack(c)) {
    case ServicePackFit::kSame:
      return std::string();
    case ServicePackFit::kPcEarlier:
      return "the patch belongs to " + Sp(c.spNo) + ", this PC has " + Sp(c.productSpNo) +
             (applies ? ": the tool compares patch levels only and applies it, then " + Sp(c.spNo) +
                            " puts its own files over the patch's while PTNO stays " +
                            std::to_string(c.ptNo) + ", so the patch answers 12 from then on"
                      : "") +
             "; install " + Sp(c.spNo) +
             " first, and offer the patch only to PCs at its service pack (kvrPack detection "
             "--requirement)";
    case ServicePackFit::kPcLater:
      return "the patch belongs to " + Sp(c.spNo) + ", this PC has the later " + Sp(c.productSpNo) +
             ", which holds what the patch brings" +
             (applies ? ": the tool compares patch levels only and would put " + Sp(c.spNo) +
                            "'s files over " + Sp(c.productSpNo) + "'s"
                      : "") +
             "; do not deploy it here (kvrPack detection --requirement keeps it away)";
  }
  // Reached only for a value outside the enum; every named fit returns above.
  return std::string();
}

std::string ServicePackNote(HostPlatform& host, const std::string& folder) {
  const std::optional<std::string> seam = host.SeamPath(folder);
  if (!seam) return std::string();
  host.SetModulePath(*seam + "\\kvrPatch.exe");
  RunContext c;
  const Outcome loaded = CatchAtEdge([&]() -> Outcome {
    LoadPatchDescription(c, host.process(), host.files(), host.profile());
    return Outcome::kSuccess;
  });
  // A description that fails to load, or one of a service pack, gives no note, because the note
  // concerns patches only.
  if (loaded != Outcome::kSuccess || c.kind() != ModuleKind::kPatch) return std::string();
  return "a patch of " + Sp(c.spNo) +
         ": the tool applies it on a PC of any service pack, so offer it only to PCs at " +
         Sp(c.spNo) + " (kvrPack detection --requirement; kvrPack plan warns on any other)";
}

// Cases are tried in order and the first that fits wins. The order is: in place and recorded, then
// a later service pack, then a missing one, then a later level, then recorded without everything
// in place, then nothing or part in place.
AppliedVerdict VerdictOf(const RunContext& c, const InPlace& found) {
  const bool servicePack = c.kind() == ModuleKind::kServicePack;
  const std::int32_t installed = servicePack ? c.productSpNo : c.productPtNo;
  const std::int32_t brought = servicePack ? c.spNo : c.ptNo;
  const std::string levelWord = servicePack ? "service pack " : "patch level ";
  const std::string key = servicePack ? "SPNO64" : "PTNO";
  // This is true when a run would answer 12. For example, installed PTNO 5 against a patch of 3 or
  // 5 is recorded, but against 6 it is not.
  const bool recorded = installed >= brought;
  // Zero files and zero values count as in place, since both sides are equal.
  const bool filesAndValues =
      found.filesInPlace == found.files && found.valuesQuoted == found.valuesToQuote;
  if (filesAndValues && recorded) return {"applied", "applied", true};

  const ServicePackFit fit = FitOfServicePack(c);
  if (fit == ServicePackFit::kPcLater)
    return {"covered by a later level",
            "the later " + Sp(c.productSpNo) + " is installed, which holds what " + Sp(c.spNo) +
                "'s patches bring: this patch is covered by it" +
                (recorded ? " (a run answers 12, already applied)"
                          : "; do not run it here: the tool compares patch levels only and "
                            "would put " +
                                Sp(c.spNo) + "'s files over " + Sp(c.productSpNo) + "'s"),
            true};
  if (fit == ServicePackFit::kPcEarlier)
    return {"needs its service pack",
            "this PC has " + Sp(c.productSpNo) + ", the patch belongs to " + Sp(c.spNo) +
                ": install " + Sp(c.spNo) + ", then the patch" +
                (recorded ? " (a run now answers 12, already applied: PTNO is " +
                                std::to_string(installed) + " already)"
                          : ""),
            false};
  // installed > brought implies recorded, so a run changes nothing; ok is true even though
  // replaced files differ.
  if (installed > brought)
    return {"covered by a later level",
            "a later " + levelWord + std::to_string(installed) +
                " is installed: this patch is covered by it (a run answers 12, already "
                "applied); files it replaced again differ",
            true};
  if (recorded)
    return {"recorded but not in place",
            key + " records " + levelWord + std::to_string(installed) +
                " but not all of the patch is in place: a run answers 12 (already applied) and "
                "changes nothing. Its files were changed after the run, or it was applied "
                "before a service pack that replaced them; to apply it again, set " +
                key + " below " + std::to_string(brought) +
                " (kvrPack set) and run the patch again",
            false};
  // Nothing in place at all is told apart from partly in place.
  if (found.filesInPlace == 0 && found.valuesQuoted == 0)
    return {"not applied", "not applied", false};
  return {"partly applied", "partly applied (run the patch again)", false};
}

}  // namespace kvr::pack
