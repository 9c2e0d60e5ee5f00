// A patch belongs to one service pack (its SPNO64), but the tool compares
// only patch levels: it applies a patch of service pack 2 on a PC at service
// pack 1 or 3 alike. What that means on a PC, for plan and verify, and the
// verdict verify gives from what it found in place.
#pragma once

#include <cstddef>
#include <string>

#include "host/HostPlatform.h"
#include "settings/RunContext.h"

namespace kvr::pack {

// Where the PC's service pack stands against a patch's.
enum class ServicePackFit {
  kSame,       // the PC has the patch's service pack, or the patch is a service pack
  kPcEarlier,  // the patch's service pack is not installed yet
  kPcLater,    // a later service pack is installed, which holds what the patch brings
};
ServicePackFit FitOfServicePack(const RunContext& c);

// What the tool does with the patch on a PC of another service pack, and what
// to do instead; empty when the service pack fits.
std::string ServicePackWarning(const RunContext& c);

// For check, which sees no PC: the service pack a patch in `folder` (UTF-8
// host path) belongs to, and that it must be offered only to PCs at it; empty
// for a service pack, or when the tool does not load the description.
std::string ServicePackNote(HostPlatform& host, const std::string& folder);

// What verify found on the PC.
struct InPlace {
  std::size_t filesInPlace = 0, files = 0;
  std::size_t valuesQuoted = 0, valuesToQuote = 0;
};

struct AppliedVerdict {
  std::string verdict;  // one of a fixed set of words, for --json
  std::string text;     // for people
  bool ok = false;      // exit code 0: nothing for this patch to do on this PC
};

// Verify's verdict: applied, covered by a later level, needs its service pack,
// recorded but not in place, partly applied or not applied. "Run the patch
// again" is said only where a run would do something: a patch whose level is
// recorded answers 12 and changes nothing.
AppliedVerdict VerdictOf(const RunContext& c, const InPlace& found);

}  // namespace kvr::pack
