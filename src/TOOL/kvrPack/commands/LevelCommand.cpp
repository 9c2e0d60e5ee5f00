// level: the installed product's install information, as the tool reads it,
// and a detection rule for deployment systems.
#include <cstdlib>
#include <iomanip>

#include "base/MessageCatalogue.h"
#include "base/Outcome.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/PackExit.h"
#include "cli/PatchOnThisPc.h"
#include "files/TextEncoding.h"
#include "host/CatalogueMessages.h"
#include "output/JsonText.h"
#include "output/ShownValue.h"
#include "plan/ApplicabilityCheck.h"
#include "settings/LastKeyProfile.h"
#include "settings/ProductInfo.h"
#include "settings/RunContext.h"

namespace kvr::pack {
namespace {

// A whole decimal number of 32 bits, or nullopt.
std::optional<std::int32_t> WholeNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void Line(std::ostream& out, const char* label, const std::string& value) {
  out << std::left << std::setw(14) << label << value << '\n';
}

// A number for a JSON document, or null.
std::string JsonNumber(std::optional<std::int32_t> number) {
  return number ? std::to_string(*number) : "null";
}

// The patch a rule is about beyond its level: its version (Shift-JIS bytes;
// none: any) and, with --target given, the edition its target kind is for.
struct PatchFit {
  std::optional<std::string> version;
  bool edition = false;
};

// Why the tool would refuse the patch on this product for its version or its
// edition (exit code 1 or 10), by the tool's own applicability check; empty
// when it would not. The level plays no part here: the check is handed a
// level the product always has, so only the version and the edition can stop it.
std::string Refusal(const RunContext& installed, const PatchFit& fit) {
  RunContext patch = installed;
  patch.version.assign(fit.version ? std::string_view(*fit.version)
                                   : installed.productVersion.view());
  if (!fit.edition) patch.target.assign("2");  // a target kind without editions
  patch.moduleType = 0;
  patch.ptNo = INT32_MIN;
  switch (ApplicabilityCheck(patch)) {
    case Outcome::kSuccess:
    case Outcome::kAlreadyApplied:
      return "";
    case Outcome::kVersionMismatch:
      return "version " + ShowValue(installed.productVersion.view(), false).text +
             " is installed, the patch is for version " +
             ShowValue(patch.version.view(), false).text;
    case Outcome::kOrsaInstalled:
      return "the installed edition has ORSA, the patch is for the product without it";
    case Outcome::kOrsaMissing:
      return "the installed edition is without ORSA, the patch is for the product with it";
    default:
      return "the tool's applicability check failed";
  }
}

// The document of --json: what is installed (null where unknown), and with a
// required level whether it is detected.
int WriteLevelJson(Session& session, const std::string& file, Outcome loaded,
                   const RunContext& context, std::optional<std::int32_t> servicePack,
                   std::optional<std::int32_t> patch, const PatchFit& fit, bool fits, bool detected,
                   int code) {
  const bool usable = loaded == Outcome::kSuccess;
  const auto text = [&](std::string_view value) {
    return usable ? JsonString(ShowValue(value, false).text) : "null";
  };
  JsonObject document;
  document.Text("file", file)
      .Bool("installed", loaded != Outcome::kNotInstalled)
      .Bool("usable", usable)
      .Json("product", text(context.productName.view()))
      .Json("version", text(context.productVersion.view()))
      .Json("platform", text(context.platform.view()))
      .Json("servicePack", usable ? std::to_string(context.productSpNo) : "null")
      .Json("patchLevel", usable ? std::to_string(context.productPtNo) : "null")
      .Json("edition", text(context.orsaInst.view()))
      .Json("orsa",
            usable ? (context.orsaInst == kOrsaNotInstalledMarker ? "false" : "true") : "null")
      .Json("installDir", text(context.installDir.view()));
  document.Json(
      "required",
      servicePack || patch
          ? JsonObject()
                .Json("version",
                      fit.version ? JsonString(ShowValue(*fit.version, false).text) : "null")
                .Json("servicePack", JsonNumber(servicePack))
                .Json("patchLevel", JsonNumber(patch))
                .Bool("fits", fits)
                .Bool("detected", detected)
                .Inline()
          : "null");
  session.out << document.Document();
  return code;
}

// A requirement rule's answer on stdout, "True" or "False", and exit code 0:
// True when the product is installed, the tool would not refuse the patch for
// its version or edition, and, with `servicePack`, the product is at exactly
// that service pack (a patch belongs to one: the tool would apply it on any
// other and a later service pack would put its own files over it, or it would
// put its files over a later one's). Unusable install information is not
// answered.
int Requirement(Session& session, const RunContext& context, bool installed,
                const std::string& refusal, std::optional<std::int32_t> servicePack) {
  std::string why;
  if (!installed)
    why = "the product is not installed";
  else if (!refusal.empty())
    why = refusal;
  else if (servicePack && context.productSpNo != *servicePack)
    why = "service pack " + std::to_string(context.productSpNo) +
          " is installed, the patch belongs to service pack " + std::to_string(*servicePack);
  session.out << (why.empty() ? "True" : "False") << '\n';
  if (!why.empty()) session.err << "not required: " << why << '\n';
  return exit_code::kDone;
}

int RunLevel(const Arguments& args, Session& session) {
  std::string error;
  const std::string target = args.value("--target").value_or("0");
  if (target.size() != 1 || !InstallInfoNameOf(target[0])) error = "--target must be 0, 1, 2 or 3";
  // --patch N: patch level N; --service-pack S: service pack S; both: patch
  // level N of service pack S, which a later service pack also has.
  std::optional<std::int32_t> required, requiredServicePack;
  if (error.empty() && args.value("--patch")) {
    required = WholeNumber(*args.value("--patch"));
    if (!required) error = "the required level must be a whole number";
  }
  if (error.empty() && args.value("--service-pack")) {
    requiredServicePack = WholeNumber(*args.value("--service-pack"));
    if (!requiredServicePack) error = "the required service pack must be a whole number";
  }
  const std::optional<std::int32_t> requiredPatch = required;  // as given, for --json
  const bool servicePack = requiredServicePack && !required;   // a service pack only
  if (servicePack) required = requiredServicePack;
  // A detection that must report "absent" as a success without any output.
  const bool zeroWhenAbsent = args.flag("--zero-when-absent");
  if (error.empty() && zeroWhenAbsent && !required)
    error = "--zero-when-absent needs --patch N or --service-pack N";
  if (error.empty() && zeroWhenAbsent && args.json())
    error = "--zero-when-absent prints nothing, --json a document: give one of them";
  // A requirement: whether the patch may be offered to this PC at all.
  const bool requirement = args.flag("--requirement");
  if (error.empty() && requirement && (requiredPatch || zeroWhenAbsent || args.json()))
    error = "--requirement goes with --service-pack and --product-version only";
  // The version the patch is for, compared as the tool does: byte for byte,
  // the value's Shift-JIS bytes; the target kind, given, names its edition.
  PatchFit fit;
  fit.edition = args.value("--target").has_value();
  if (const auto version = args.value("--product-version"); error.empty() && version) {
    fit.version = ConvertText(*version, TextEncoding::kUtf8, TextEncoding::kShiftJis);
    if (!fit.version)
      error = "--product-version: " + WhyNotConvertible(*version, TextEncoding::kShiftJis);
    else if (!required && !requirement)
      error = "--product-version goes with --patch, --service-pack or --requirement";
  }
  const auto windowsDir = args.value(kWindowsDirOption.name);
  if (error.empty()) error = MissingWindowsDir(args);
  if (!error.empty()) return UsageError(session, "level", error);
  if (windowsDir) {
    const auto seam = session.host.SeamPath(*windowsDir);
    if (!seam) {
      session.err << *windowsDir << ": cannot be spelled in this system's code page\n";
      return exit_code::kFileError;
    }
    session.host.SetWindowsDirectory(*seam);
  }

  // The tool's own loader, second half: file and product name by target kind.
  RunContext context;
  context.target.assign(target);
  CatalogueMessages messages;
  MessageCatalogue catalogue(messages);
  LastKeyProfile reads(session.host.profile());
  const Outcome loaded = CatchAtEdge([&]() -> Outcome {
    LoadProductInfo(context, session.host.process(), session.host.files(), reads, catalogue);
    return Outcome::kSuccess;
  });
  const std::string file = session.host.HostSpelling(context.productIniPath.str());
  const std::string refusal = loaded == Outcome::kSuccess ? Refusal(context, fit) : "";
  const auto json = [&](bool detected, int code) {
    return WriteLevelJson(session, file, loaded, context, requiredServicePack, requiredPatch, fit,
                          loaded == Outcome::kSuccess && refusal.empty(), detected, code);
  };
  if (requirement && loaded != Outcome::kSettingsUnusable)
    return Requirement(session, context, loaded == Outcome::kSuccess, refusal, requiredServicePack);
  if (loaded == Outcome::kNotInstalled) {
    if (required && zeroWhenAbsent) return exit_code::kDone;
    if (args.json()) return json(false, exit_code::kNotInstalled);
    session.err << file << ": not installed (no install information)\n";
    return exit_code::kNotInstalled;
  }
  if (loaded != Outcome::kSuccess) {
    if (args.json()) return json(false, exit_code::kUnusable);
    // The key the loader stopped at.
    session.err << file << ": [" << reads.lastSection() << "] " << reads.lastName()
                << ": missing or does not decode: the tool stops with exit code 5\n";
    return exit_code::kUnusable;
  }

  const std::string product = ShowValue(context.productName.view(), false).text;
  const std::int32_t installed = servicePack ? context.productSpNo : context.productPtNo;
  const char* levelWord = servicePack ? "service pack" : "patch level";
  if (required && !refusal.empty()) {
    // A PC the tool refuses the patch on never has it, whatever its level.
    if (args.json()) return json(false, exit_code::kProblems);
    if (zeroWhenAbsent) return exit_code::kDone;
    session.err << "not detected: " << product << ' ' << refusal << '\n';
    return exit_code::kProblems;
  }
  if (required && requiredServicePack && !servicePack) {
    // A patch of service pack S: detected at S with level N or later, and at
    // any later service pack, which holds what S's patches bring.
    const std::int32_t sp = context.productSpNo;
    const std::string have = "service pack " + std::to_string(sp) + " patch level " +
                             std::to_string(context.productPtNo);
    const std::string want = "service pack " + std::to_string(*requiredServicePack) +
                             " patch level " + std::to_string(*required);
    const bool detected =
        sp > *requiredServicePack || (sp == *requiredServicePack && installed >= *required);
    if (args.json()) return json(detected, detected ? exit_code::kDone : exit_code::kProblems);
    if (detected) {
      session.out << "detected: " << product << ' ' << have << " (at least " << want << ")\n";
      return exit_code::kDone;
    }
    if (zeroWhenAbsent) return exit_code::kDone;
    session.err << "not detected: " << product << ' ' << have << " is below " << want << '\n';
    return exit_code::kProblems;
  }
  if (required) {
    // Detection: one line on stdout only when detected.
    const bool detected = installed >= *required;
    if (args.json()) return json(detected, detected ? exit_code::kDone : exit_code::kProblems);
    if (detected) {
      session.out << "detected: " << product << ' ' << levelWord << ' ' << installed
                  << " (at least " << *required << ")\n";
      return exit_code::kDone;
    }
    if (zeroWhenAbsent) return exit_code::kDone;
    session.err << "not detected: " << product << ' ' << levelWord << ' ' << installed
                << " is below " << *required << '\n';
    return exit_code::kProblems;
  }
  if (args.json()) return json(false, exit_code::kDone);

  const bool withoutOrsa = context.orsaInst == kOrsaNotInstalledMarker;
  Line(session.out, "product", product);
  Line(session.out, "file", file);
  Line(session.out, "version", ShowValue(context.productVersion.view(), false).text);
  Line(session.out, "platform", ShowValue(context.platform.view(), false).text);
  Line(session.out, "service pack", std::to_string(context.productSpNo));
  Line(session.out, "patch level", std::to_string(context.productPtNo));
  Line(session.out, "edition",
       ShowValue(context.orsaInst.view(), false).text +
           (withoutOrsa ? " (ORSA not installed)" : " (ORSA installed)"));
  Line(session.out, "install dir", ShowValue(context.installDir.view(), false).text);
  return exit_code::kDone;
}

}  // namespace

Command LevelCommand() {
  return {{"level",
           {kWindowsDirOption,
            {"--target", Takes::kValue},
            {"--patch", Takes::kValue, 'p'},
            {"--service-pack", Takes::kValue},
            {"--product-version", Takes::kValue},
            {"--zero-when-absent"},
            {"--requirement"},
            kJsonOption},
           0,
           0,
           "takes no positional argument",
           R"help(usage: kvrPack level [--windows-dir DIR] [--target 0-3]
                     [-p|--patch N | --service-pack N] [--product-version V]
                     [--zero-when-absent] [--json]
       kvrPack level [--windows-dir DIR] [--target 0-3] [--service-pack N]
                     [--product-version V] --requirement

The installed product's install information as the tool reads it. With N, a
detection rule: one line "detected: ..." and exit code 0 at level N or later,
1 below it; --zero-when-absent makes "below" and "not installed" exit 0
without output. Exit code 4: not installed; 5: install information unusable.
A rule also answers as the tool's own applicability check does: with
--product-version V, a product of any other version (compared byte for byte,
V's Shift-JIS bytes) is not the patch's; with --target given, a product of
the edition the target kind refuses (0: with ORSA, 1: without ORSA) is not
either. Such a PC is never detected (exit code 1, or 0 without output with
--zero-when-absent) and never required.
--json writes one document on stdout instead: {"file", "installed", "usable",
"product", "version", "platform", "servicePack", "patchLevel", "edition",
"orsa", "installDir", "required": {"version", "servicePack", "patchLevel",
"fits", "detected"} or null}, null where not known; "fits": the version and
the edition are the patch's; exit codes unchanged.
--requirement answers whether a patch may be offered to this PC: "True" on
stdout when the product is installed, of the patch's version and edition,
and (with --service-pack N) at service pack N, else "False" (the reason on
stderr), exit code 0 either way; 5 when the install information is unusable.
kvrPack detection prints these rules for a patch folder.

example:
  kvrPack level --target 0 --product-version 10.0 --service-pack 1 --patch 3
)help"},
          RunLevel};
}

}  // namespace kvr::pack
