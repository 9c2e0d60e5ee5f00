#include "plan/ApplicabilityCheck.h"

namespace kvr {

// "ORSA" and seven double-byte characters: 18 bytes.
const char kOrsaNotInstalledMarker[] =
    "ORSA\x96\xa2\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5b\x83\x8b";

Outcome ApplicabilityCheck(const RunContext& context) {
  return CatchAtEdge([&]() -> Outcome {
    // Versions match only when identical byte for byte.
    if (context.productVersion.view() != context.version.view()) {
      return Outcome::kVersionMismatch;
    }

    const bool orsaMissing = context.orsaInst == kOrsaNotInstalledMarker;
    switch (context.TargetKind()) {
      case '0':  // for the product without ORSA
        if (!orsaMissing) return Outcome::kOrsaInstalled;
        break;
      case '1':  // for the product with ORSA
        if (orsaMissing) return Outcome::kOrsaMissing;
        break;
      default:  // the other products have no editions
        break;
    }

    // The patch must bring a level above the installed one.
    switch (context.kind()) {
      case ModuleKind::kServicePack:
        return context.productSpNo < context.spNo ? Outcome::kSuccess : Outcome::kAlreadyApplied;
      case ModuleKind::kPatch:
        return context.productPtNo < context.ptNo ? Outcome::kSuccess : Outcome::kAlreadyApplied;
      case ModuleKind::kOther:
        break;
    }
    return Outcome::kAlreadyApplied;
  });
}

}  // namespace kvr
