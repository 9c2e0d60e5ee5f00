#!/usr/bin/env python3
"""Checks every snippet of docs/deployment.md that can be checked here.

    check_deployment_doc.py REPO_ROOT KVRPACK_BINARY

- the tool's exit codes, taken from its outcome table, are exactly those this
  check names (/Revert's 14 and 15 among them), and the README and the page
  list each of them once;
- the Intune and ConfigMgr return-code tables name every exit code, with
  0 and 12 as success, 3, 9 and 350 as retry and 3010 as a soft restart, and
  every other code (14 and 15 too) as a failure;
- the winget manifest parses as YAML and has every field a singleton manifest
  requires (identity, locale, publisher, name, license, description, one
  installer with architecture, https URL and SHA-256, manifest type and a
  version that allows zip) and validates against winget's own schema
  (tests/pack/winget/); it is a zip whose nested installer is the tool,
  uses /Silent, must run elevated, has 12 among its success codes and names
  every other non-zero exit code of a patch run (not /Revert's, which
  winget never runs) with the responses the page promises;
- the Ansible tasks parse as YAML, keep the patch under C:\Program Files\
  and treat exactly 0, 12 and 3010 as success;
- the detection scripts of Intune and ConfigMgr, run against a sample product
  (at the level, above it, below it, at a later and at an earlier service
  pack, another version at the level and a higher version above it, the
  edition the patch refuses, not installed, install information unusable),
  give the exit code and output each system takes for "detected", "not
  detected" and "detection failed"; they call kvrPack at its fixed path and
  name the version and the service pack. In every state where the tool's own
  run (kvrPack plan) would refuse the patch with 1, 4 or 10, no rule answers
  "detected" or "required".
  They are exactly what `kvrPack detection` prints for such a patch, and the
  scripts it prints for a service pack are run against five states too. The
  Ansible detection command exits 0 only at the level or a later service
  pack, 1 below it, 4 without product.
- the requirement scripts (on the page, and as kvrPack detection
  --requirement prints them) answer True only on the patch's version and
  edition at its service pack, and the Ansible play and the winget recipe
  install only where it does; kvrPack detection refuses a version no script
  can pass.
- taking a patch back: the command line is kvrPatch.exe /Revert /Silent;
  the Intune and ConfigMgr uninstall settings on the page are what
  `kvrPack detection --uninstall` prints for a revertible patch, with that
  command line and exactly the return codes of the system's table; a patch
  that is not revertible is refused; the Ansible tasks run /Revert /Silent
  from under C:\Program Files\ only where the page's own detection command
  finds the patch, with 0 the only success and 3 and 9 retried, and never
  through win_package's state: absent (which runs nothing for an exe
  without a product_id).
- every script that calls kvrPack.exe stops on errors, and with kvrPack.exe
  missing or failing fails loudly (a non-zero exit code, the reason on
  stderr) instead of giving an answer; the winget recipe stops before it
  reads the requirement's answer.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

import yaml

from doc_checks import block_after, check, failures


TOOL_CODES = [0, 1, 2, 3, 4, 5, 6, 9, 10, 12, 13, 14, 15, 99, 350, 3010]
# Only /Revert ends with these: not this patch's level, nothing whole kept.
REVERT_CODES = {14, 15}
# What a patch run (kvrPatch.exe /Silent) can end with.
APPLY_CODES = sorted(set(TOOL_CODES) - REVERT_CODES)
REVERT_COMMAND = "kvrPatch.exe /Revert /Silent"
SUCCESS = {0, 12}
RETRY = {3, 9, 350}
REBOOT = {3010}
WINGET_RESPONSES = {
    "packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse",
    "missingDependency", "diskFull", "insufficientMemory", "invalidParameter", "noNetwork",
    "contactSupport", "rebootRequiredToFinish", "rebootRequiredForInstall", "rebootInitiated",
    "cancelledByUser", "alreadyInstalled", "downgrade", "blockedByPolicy", "systemNotSupported",
    "custom",
}
WINGET_REQUIRED = {9: "installInProgress", 3: "packageInUse", 3010: "rebootRequiredToFinish",
                   350: "rebootRequiredForInstall",
                   13: "invalidParameter", 1: "systemNotSupported", 10: "systemNotSupported"}
# What a singleton manifest must have (its schema's "required"), and those of
# its one installer.
WINGET_MANIFEST_REQUIRED = ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                            "PackageName", "License", "ShortDescription", "Installers",
                            "ManifestType", "ManifestVersion"]
WINGET_INSTALLER_REQUIRED = ["Architecture", "InstallerUrl", "InstallerSha256"]
WINGET_ARCHITECTURES = {"x86", "x64", "arm", "arm64", "neutral"}
# The only folder the recipes may copy the patch to: administrators only.
ADMIN_ONLY = "C:\\Program Files\\"



def table_rows(table):
    """{code: [other cells]} of a markdown table whose first column is a code."""
    rows = {}
    codes = []
    for line in table.splitlines()[2:]:
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        codes.append(int(cells[0]))
        rows[int(cells[0])] = cells[1:]
    return rows, codes


def same_codes(codes, what, expected=TOOL_CODES):
    check(sorted(codes) == expected and len(set(codes)) == len(codes),
          "%s names every exit code once (%s)" % (what, ", ".join(map(str, sorted(codes)))))


KVRPACK_PATH = r"C:\Program Files\kvrPack\kvrPack.exe"


def run(args):
    result = subprocess.run(args, capture_output=True)
    return result.returncode, result.stdout.decode("utf-8", "replace")


STOP = "$ErrorActionPreference = 'Stop'"
# if ($LASTEXITCODE -ne 0) / -notin 0, 1, 4 { throw "..." }
EXIT_CHECK = re.compile(r'^if \(\$LASTEXITCODE (?:-ne (\d+)|-notin ([\d, ]+))\) '
                        r'\{ throw "[^"]+" \}$')


def run_script(script, kvrpack, windows):
    """Runs a detection script of the few lines PowerShell detection needs:
    (exit code, stdout, stderr), or None after a FAIL for a line it does not
    know. The kvrPack call is run here, told where the sample Windows is;
    `kvrpack` None is a PC without kvrPack.exe. As PowerShell does: a program
    that cannot be started is an error, which ends the script with exit code
    1 under $ErrorActionPreference = 'Stop' and is passed over otherwise;
    $LASTEXITCODE is $null until a program ran, and "exit $null" exits 0; a
    throw ends the script with exit code 1."""
    stop = False
    called = False
    last, out, err = None, "", ""
    for line in (l.strip() for l in script.splitlines() if l.strip()):
        if line.startswith("#"):
            continue
        if line == STOP:
            stop = True
        elif line.startswith('& "'):
            path = line[3:line.index('"', 3)]
            check(path == KVRPACK_PATH, "detection calls kvrPack at its fixed path: " + path)
            check(stop, "the script stops on errors before it calls kvrPack.exe: " + line)
            called = True
            if kvrpack is None:
                err += "The term '%s' is not recognized as the name of a cmdlet\n" % path
                if stop:
                    return 1, out, err
                continue
            args = shlex.split(line[line.index('"', 3) + 1:], posix=True)
            done = subprocess.run([kvrpack] + args + ["--windows-dir", windows], capture_output=True)
            last = done.returncode
            out += done.stdout.decode("utf-8", "replace")
            err += done.stderr.decode("utf-8", "replace")
        elif EXIT_CHECK.match(line) and called:
            equal, within = EXIT_CHECK.match(line).groups()
            answers = {int(equal)} if equal else {int(c) for c in within.split(",")}
            if last not in answers:
                return 1, out, err + "kvrPack.exe failed with exit code %s\n" % last
        elif line == "exit $LASTEXITCODE" and called:
            return last or 0, out, err
        else:
            check(False, "detection script line understood: " + line)
            return None
    check(False, "detection script ends with exit $LASTEXITCODE")
    return None


def failing_kvrpack(work):
    """A kvrPack.exe that starts but fails: a reason on stderr, exit code 3."""
    path = os.path.join(work, "kvrPack-failing")
    with open(path, "w") as stub:
        stub.write("#!/bin/sh\necho 'kvrPack: cannot read the install information' >&2\nexit 3\n")
    os.chmod(path, 0o755)
    return path


# kvrPack.exe not there, or failing: every script fails loudly, a non-zero
# exit code with the reason on stderr, and no system takes it for an answer
# that installs or withholds the patch quietly.
BROKEN = ["kvrPack.exe missing", "kvrPack.exe failing"]


def loud(result):
    return result is not None and result[0] != 0 and result[2].strip() != ""


def install(kvrpack, windows, values):
    ini = os.path.join(windows, "Kovra.ini")
    if os.path.exists(ini):
        os.remove(ini)
    for key, value in values:
        run([kvrpack, "set", ini, "LICENSE", key, value])


# The edition marker of a product without ORSA, which target kind 0 requires;
# `set` stores it in Shift-JIS, as the tool compares it.
WITHOUT_ORSA = "ORSA未インストール"


# The sample PC in each state, and what each system must conclude.
def product(service_pack, level, version="10.0", edition=WITHOUT_ORSA):
    return [("VERSION", version), ("SPNO64", str(service_pack)), ("PTNO", str(level)),
            ("DIR", "C:\\Kovra"), ("ORSA_INST", edition)]


# The patch brings patch level 3 of service pack 1.
STATES = [
    ("at the level", product(1, 3)),
    ("above the level", product(1, 4)),
    ("below the level", product(1, 2)),
    ("not installed", []),
    ("install information unusable", [("PTNO", "3")]),
    ("a later service pack", product(2, 0)),
    ("an earlier service pack", product(0, 5)),
    ("another version", product(1, 3, version="9.0")),
    ("a higher version", product(1, 9, version="11.0")),
    ("the edition the patch refuses", product(1, 3, edition="ORSA")),
]
# The states where the tool refuses the patch (exit code 1 or 10), or where
# there is no product (4): never detected, never required.
REFUSED = {"not installed", "another version", "a higher version",
           "the edition the patch refuses"}


# A service pack that brings service pack 2, and what both systems conclude.
SERVICE_PACK_STATES = [
    ("at the service pack", product(2, 0), "detected"),
    ("a patch of it installed", product(2, 4), "detected"),
    ("an earlier service pack", product(1, 9), "not detected"),
    ("not installed", [], "not detected"),
    ("a later service pack", product(3, 0), "detected"),
    ("another version", product(3, 0, version="9.0"), "not detected"),
    ("the edition the patch refuses", product(2, 0, edition="ORSA"), "not detected"),
]


def patch_folder(kvrpack, folder, module_type, service_pack, level, version="10.0",
                 revertible=False):
    """A patch folder whose kvrIni.ini the tool loads: no files, no values."""
    os.makedirs(folder)
    for key, value in (("TARGET", "0"), ("MODULE_TYPE", str(module_type)), ("VERSION", version),
                       ("SPNO64", str(service_pack)), ("PTNO", str(level)), ("FILES", "0"),
                       ("REGISTRIES", "0")) + ((("REVERTIBLE", "1"),) if revertible else ()):
        run([kvrpack, "set", os.path.join(folder, "kvrIni.ini"), "INSTALL", key, value])
    return folder


def detection_script(kvrpack, system, folder):
    code, out = run([kvrpack, "detection", "--" + system, folder])
    check(code == 0, "kvrPack detection --%s: exit %d" % (system, code))
    return out


# Where a patch of service pack 1 may be offered: only at service pack 1.
REQUIRED = {"at the level": "met", "above the level": "met", "below the level": "met",
            "not installed": "not met", "install information unusable": "failed",
            "a later service pack": "not met", "an earlier service pack": "not met",
            "another version": "not met", "a higher version": "not met",
            "the edition the patch refuses": "not met",
            "kvrPack.exe missing": "failed", "kvrPack.exe failing": "failed"}


def requirement_verdict(code, out, err):
    # Both systems compare the script's output with the rule's value, True;
    # a script that fails is no answer.
    if code != 0:
        return "failed"
    return "met" if out.strip() == "True" else "not met"


def intune_verdict(code, out, err):
    # Detected: exit 0 and something on stdout; anything else is not detected.
    return "detected" if code == 0 and out.strip() else "not detected"


def configmgr_verdict(code, out, err):
    # Non-zero: detection failed; 0 with stdout: installed; 0 with nothing at
    # all: not installed; 0 with only stderr: unknown, a failure too.
    if code != 0:
        return "failed"
    if out.strip():
        return "detected"
    return "not detected" if not err.strip() else "failed"


EXPECTED = {
    "intune": (intune_verdict, {"at the level": "detected", "above the level": "detected",
                                "below the level": "not detected", "not installed": "not detected",
                                "install information unusable": "not detected",
                                "a later service pack": "detected",
                                "an earlier service pack": "not detected",
                                "another version": "not detected",
                                "a higher version": "not detected",
                                "the edition the patch refuses": "not detected",
                                # Intune's only other answer: the install then runs,
                                # and the script's failure is on its stderr.
                                "kvrPack.exe missing": "not detected",
                                "kvrPack.exe failing": "not detected"}),
    "configmgr": (configmgr_verdict, {"at the level": "detected", "above the level": "detected",
                                      "below the level": "not detected",
                                      "not installed": "not detected",
                                      "install information unusable": "failed",
                                      "a later service pack": "detected",
                                      "an earlier service pack": "not detected",
                                      "another version": "not detected",
                                      "a higher version": "not detected",
                                      "the edition the patch refuses": "not detected",
                                      "kvrPack.exe missing": "failed",
                                      "kvrPack.exe failing": "failed"}),
}


def main():
    root, kvrpack = sys.argv[1], sys.argv[2]
    doc = open(os.path.join(root, "docs", "deployment.md"), encoding="utf-8").read()
    readme = open(os.path.join(root, "README.md"), encoding="utf-8").read()
    report = open(os.path.join(root, "src", "TOOL", "kvrPatch", "OutcomeReport.cpp")).read()

    # The tool's own table: exit code of every outcome; 0 for any other value.
    table = report[report.index("kTable[]"): report.index("};", report.index("kTable[]"))]
    tool = {int(c) for c in re.findall(r"\{Outcome::\w+,\s*(\d+),", table)} | {0}
    check(sorted(tool) == TOOL_CODES,
          "the tool's outcome table gives exactly the codes named here (table only: %s; "
          "named here only: %s)" % (sorted(tool - set(TOOL_CODES)), sorted(set(TOOL_CODES) - tool)))

    section = readme[readme.index("## Exit codes"):]
    section = section[: section.index("\n## ", 1)]
    same_codes([int(c) for c in re.findall(r"^\| (\d+) \|", section, re.M)], "README exit codes")
    same_codes(table_rows(block_after(doc, "exit-codes"))[1], "deployment.md exit codes")

    check(block_after(doc, "command").strip() == "kvrPatch.exe /Silent", "silent command line")

    tables = {}
    for name, success, retry, reboot, failed in (
            ("intune", "Success", "Retry", "Soft reboot", "Failed"),
            ("configmgr", "Success (no reboot)", "Fast Retry", "Soft Reboot",
             "Failure (no reboot)")):
        rows, codes = table_rows(block_after(doc, name))
        same_codes(codes, name + " return codes")
        tables[name] = rows
        for code, cells in rows.items():
            expected = (success if code in SUCCESS else retry if code in RETRY
                        else reboot if code in REBOOT else failed)
            check(cells[0] == expected, "%s: %d is %s" % (name, code, expected))

    winget = yaml.safe_load(block_after(doc, "winget"))
    check(all(k in winget for k in WINGET_MANIFEST_REQUIRED),
          "winget: every field a singleton manifest requires: " +
          ", ".join(k for k in WINGET_MANIFEST_REQUIRED if k not in winget))
    check(winget.get("ManifestType") == "singleton", "winget: a singleton manifest")
    version = tuple(int(p) for p in str(winget.get("ManifestVersion", "0.0.0")).split("."))
    check(len(version) == 3 and version >= (1, 4, 0), "winget: a ManifestVersion that allows zip")
    installers = winget.get("Installers", [])
    check(len(installers) == 1 and all(k in installers[0] for k in WINGET_INSTALLER_REQUIRED),
          "winget: one installer with Architecture, InstallerUrl and InstallerSha256")
    if installers:
        check(installers[0].get("Architecture") == "x64", "winget: the tool's architecture, x64")
        check(re.match(r"^[Hh][Tt][Tt][Pp][Ss]?://.+$", str(installers[0].get("InstallerUrl", "")))
              is not None, "winget: InstallerUrl is an http(s) URL")
        check(re.match(r"^[A-Fa-f0-9]{64}$", str(installers[0].get("InstallerSha256", "")))
              is not None, "winget: InstallerSha256 is 64 hex digits")
    check(winget.get("ElevationRequirement") == "elevationRequired",
          "winget: the tool is started elevated (winget asks for it; it does not refuse)")
    check(winget.get("Scope") == "machine", "winget: machine scope")
    schema_dir = os.path.join(root, "tests", "pack", "winget")
    try:
        import jsonschema
    except ImportError:
        jsonschema = None
    check(jsonschema is not None, "winget: python3-jsonschema is installed (scripts/setup.sh)")
    if jsonschema is not None:
        schema = json.load(open(os.path.join(schema_dir, "manifest.singleton.1.6.0.json"),
                                encoding="utf-8"))
        validator = jsonschema.validators.validator_for(schema)(schema)
        errors = [e.message for e in validator.iter_errors(winget)]
        check(not errors, "winget: the manifest validates against winget's 1.6.0 schema: %s"
              % "; ".join(errors))
        broken = dict(winget, Installers=[dict(installers[0], Architecture="x65")])
        check(any(True for _ in validator.iter_errors(broken)),
              "winget: the schema refuses a manifest with an unknown architecture")
    winget_install = block_after(doc, "winget-install")
    check("--scope machine" in winget_install and "--requirement" in winget_install
          and "$required -ne 'True'" in winget_install,
          "winget: the recipe installs with machine scope, only where the requirement holds")
    # A kvrPack.exe that is missing or fails stops the recipe, before its
    # answer is read: it never passes for "not required".
    steps = [l.strip() for l in winget_install.splitlines() if l.strip() and l[0] != "#"]
    call = next((i for i, l in enumerate(steps) if "kvrPack.exe" in l), len(steps))
    answer = next((i for i, l in enumerate(steps) if "$required -ne 'True'" in l), -1)
    check(steps[:1] == [STOP] and call + 1 < len(steps) and EXIT_CHECK.match(steps[call + 1])
          and EXIT_CHECK.match(steps[call + 1]).group(1) == "0" and answer == call + 2,
          "winget: the recipe stops on errors, and on kvrPack.exe's failure before its answer")
    success_codes = winget.get("InstallerSuccessCodes") or []
    check(success_codes == [12], "winget: 12 (already applied) is an installer success code")
    check(winget["InstallerType"] == "zip" and winget["NestedInstallerType"] == "exe",
          "winget: a zip archive with an exe installer inside")
    nested = winget["NestedInstallerFiles"]
    check(len(nested) == 1 and nested[0]["RelativeFilePath"].replace("/", "\\").split("\\")[-1]
          == "kvrPatch.exe" and ":" not in nested[0]["RelativeFilePath"]
          and not nested[0]["RelativeFilePath"].startswith(("\\", "/")),
          "winget: the nested installer is kvrPatch.exe, by a path inside the archive")
    check(winget["InstallerSwitches"]["Silent"] == "/Silent", "winget: silent switch /Silent")
    check(winget["InstallerSwitches"]["SilentWithProgress"] == "/Silent",
          "winget: silent-with-progress switch /Silent")
    entries = winget["ExpectedReturnCodes"]
    codes = [e["InstallerReturnCode"] for e in entries]
    same_codes(codes + success_codes + [0],
               "winget ExpectedReturnCodes and InstallerSuccessCodes (0 is success by default)",
               APPLY_CODES)
    responses = {e["InstallerReturnCode"]: e["ReturnResponse"] for e in entries}
    check(all(r in WINGET_RESPONSES for r in responses.values()), "winget: known responses only")
    for code, response in WINGET_REQUIRED.items():
        check(responses.get(code) == response, "winget: %d -> %s" % (code, response))

    tasks = yaml.safe_load(block_after(doc, "ansible"))
    modules = {}
    for task in tasks:
        module = [k for k in task if k.startswith("ansible.windows.")]
        check(len(module) == 1, "ansible: task '%s' names one module" % task["name"])
        modules.setdefault(module[0], []).append(task)
    copy = modules["ansible.windows.win_copy"][0]["ansible.windows.win_copy"]
    package = modules["ansible.windows.win_package"][0]["ansible.windows.win_package"]
    check(copy["dest"].startswith(ADMIN_ONLY) and package["path"].startswith(ADMIN_ONLY)
          and all(t["ansible.windows.win_command"].lstrip('"').startswith(ADMIN_ONLY)
                  for t in modules["ansible.windows.win_command"]),
          "ansible: the patch is copied to and run from a folder under " + ADMIN_ONLY)
    check(package["arguments"] == "/Silent" and package["expected_return_code"] == [0, 12, 3010],
          "ansible: win_package runs /Silent and expects 0, 12 and 3010")
    commands = modules["ansible.windows.win_command"]
    apply = [t for t in commands if t["ansible.windows.win_command"].endswith('kvrPatch.exe" /Silent')]
    check(len(apply) == 1 and apply[0]["failed_when"].endswith("not in [0, 12, 3010]"),
          "ansible: win_command fails on anything but 0, 12 and 3010")

    # Taking a patch back: the command line, and the Ansible tasks that run it
    # where the apply play's own detection finds the patch.
    check(block_after(doc, "revert-command").strip() == REVERT_COMMAND,
          "the command line that takes a patch back: " + REVERT_COMMAND)
    revert_tasks = yaml.safe_load(block_after(doc, "ansible-revert"))
    revert_commands = []
    for task in revert_tasks:
        module = [k for k in task if k.startswith("ansible.windows.")]
        check(len(module) == 1, "ansible revert: task '%s' names one module" % task["name"])
        check(module[0] != "ansible.windows.win_package",
              "ansible revert: no win_package task (state: absent runs nothing for an exe "
              "without a product_id): '%s'" % task["name"])
        if module[0] == "ansible.windows.win_copy":
            check(task[module[0]]["dest"].startswith(ADMIN_ONLY),
                  "ansible revert: the patch is copied under " + ADMIN_ONLY)
        if module[0] == "ansible.windows.win_command":
            revert_commands.append(task)
            check(task[module[0]].lstrip('"').startswith(ADMIN_ONLY),
                  "ansible revert: run from under " + ADMIN_ONLY + ": " + task[module[0]])
    apply_detection = [t["ansible.windows.win_command"] for t in commands
                       if " level " in t["ansible.windows.win_command"]
                       and "--requirement" not in t["ansible.windows.win_command"]]
    revert_detection = [t for t in revert_commands if " level " in t["ansible.windows.win_command"]]
    check(len(revert_detection) == 1 and len(apply_detection) == 1
          and revert_detection[0]["ansible.windows.win_command"] == apply_detection[0]
          and revert_detection[0].get("failed_when") == "detected.rc not in [0, 1]",
          "ansible revert: the patch is detected by the apply play's own command")
    reverts = [t for t in revert_commands
               if t["ansible.windows.win_command"].endswith('kvrPatch.exe" ' + REVERT_COMMAND[13:])]
    check(len(reverts) == 1, "ansible revert: one task runs " + REVERT_COMMAND)
    if reverts:
        revert = reverts[0]
        check(revert.get("failed_when") == "reverted.rc != 0"
              and revert.get("changed_when") == "reverted.rc == 0",
              "ansible revert: only 0 is success (14 and 15 fail the play)")
        check(revert.get("until") == "reverted.rc not in [3, 9]",
              "ansible revert: 3 and 9 are retried")
        check(revert.get("when") == "detected.rc == 0",
              "ansible revert: runs only where the patch is detected")

    # The detection scripts, run against a sample product in each state: the
    # page's, which are what kvrPack detection prints for the page's patch,
    # and those it prints for a service pack.
    with tempfile.TemporaryDirectory() as work:
        windows = os.path.join(work, "windows")
        os.makedirs(windows)
        patch = patch_folder(kvrpack, os.path.join(work, "patch3"), 0, 1, 3)
        revertible = patch_folder(kvrpack, os.path.join(work, "revertible3"), 0, 1, 3,
                                  revertible=True)
        service_pack = patch_folder(kvrpack, os.path.join(work, "sp2"), 1, 2, 0)
        failing = failing_kvrpack(work)

        # The tool's own answer in each state, as its silent run would give it
        # now: the states it refuses (1, 10) or finds no product in (4) are
        # exactly those no rule may detect or require.
        # (Its install directory a folder of this system, which plan looks at.)
        for state, values in STATES:
            install(kvrpack, windows, [(k, work if k == "DIR" else v) for k, v in values])
            code, _ = run([kvrpack, "plan", "--windows-dir", windows, patch])
            check((code in (1, 4, 10)) == (state in REFUSED),
                  "the tool's run, %s: exit %d%s" % (state, code, " (refused)" * (state in REFUSED)))
        for system, (verdict, expected) in EXPECTED.items():
            script = block_after(doc, "detection-" + system)
            check(detection_script(kvrpack, system, patch) == script,
                  system + " detection on the page is what kvrPack detection prints")
            check("--service-pack" in script, system + " detection names the service pack")
            check("--target 0 --product-version 10.0 " in script,
                  system + " detection names the target kind and the version")
            for state, values in STATES:
                install(kvrpack, windows, values)
                result = run_script(script, kvrpack, windows)
                if result is None:
                    break
                got = verdict(*result)
                check(got == expected[state], "%s detection, %s: %s (exit %d, stdout %r, stderr %r)"
                      % (system, state, got, result[0], result[1], result[2]))
            install(kvrpack, windows, STATES[0][1])
            for state, program in zip(BROKEN, (None, failing)):
                result = run_script(script, program, windows)
                got = verdict(*result) if result else None
                check(got == expected[state] and loud(result),
                      "%s detection, %s: %s, and loudly (%r)" % (system, state, got, result))

            script = block_after(doc, "requirement-" + system)
            code, printed = run([kvrpack, "detection", "--" + system, "--requirement", patch])
            check(code == 0 and printed == script,
                  system + " requirement on the page is what kvrPack detection prints")
            check("--target 0 --product-version 10.0 " in script,
                  system + " requirement names the target kind and the version")
            for state, values in STATES:
                install(kvrpack, windows, values)
                result = run_script(script, kvrpack, windows)
                got = requirement_verdict(*result) if result else None
                check(got == REQUIRED[state], "%s requirement, %s: %s" % (system, state, got))
            install(kvrpack, windows, STATES[0][1])
            for state, program in zip(BROKEN, (None, failing)):
                result = run_script(script, program, windows)
                got = requirement_verdict(*result) if result else None
                check(got == REQUIRED[state] and loud(result),
                      "%s requirement, %s: %s, and loudly (%r)" % (system, state, got, result))

            # The uninstall settings: the page's are what kvrPack prints for a
            # revertible patch, the command that takes it back and the
            # system's own return codes; a patch that keeps nothing has none.
            code, printed = run([kvrpack, "detection", "--" + system, "--uninstall", revertible])
            check(code == 0 and printed == block_after(doc, "uninstall-" + system),
                  system + " uninstall settings on the page are what kvrPack detection prints")
            lines = printed.splitlines()
            check(len(lines) > 1 and lines[1].split(": ", 1)[-1] == REVERT_COMMAND,
                  "%s uninstall runs %s: %r" % (system, REVERT_COMMAND, lines[1:2]))
            printed_rows = {}
            for line in lines[3:]:
                number, kind = line.split(" ", 1)
                printed_rows[int(number)] = kind
            check(printed_rows == {c: cells[0] for c, cells in tables[system].items()},
                  system + " uninstall return codes are the page's table")
            code, printed = run([kvrpack, "detection", "--" + system, "--uninstall", patch])
            check(code == 1 and printed == "",
                  "%s uninstall of a patch that is not revertible is refused: exit %d"
                  % (system, code))

            script = detection_script(kvrpack, system, service_pack)
            check("--service-pack 2" in script and "--patch" not in script,
                  system + " detection of a service pack names it alone")
            for state, values, wanted in SERVICE_PACK_STATES:
                install(kvrpack, windows, values)
                result = run_script(script, kvrpack, windows)
                got = verdict(*result) if result else None
                check(got == wanted, "%s detection of a service pack, %s: %s" % (system, state, got))

        # The Ansible requirement, and the tasks that install only where it holds.
        for task in commands:
            line = task["ansible.windows.win_command"]
            if "--requirement" not in line:
                continue
            args = shlex.split(line[line.index(" level ") + 1:], posix=True)
            for state, values in STATES:
                install(kvrpack, windows, values)
                done = subprocess.run([kvrpack] + args + ["--windows-dir", windows],
                                      capture_output=True)
                got = requirement_verdict(done.returncode, done.stdout.decode(), "")
                check(got == REQUIRED[state], "ansible requirement, %s: %s" % (state, got))
        for task in tasks:
            if "ansible.windows.win_package" in task or task.get("register") == "applied":
                check("required.stdout" in task.get("when", ""),
                      "ansible: '%s' runs only where the requirement holds" % task["name"])

        # The Ansible detection command.
        for task in commands:
            line = task["ansible.windows.win_command"]
            if " level " not in line or "--requirement" in line:
                continue
            args = shlex.split(line[line.index(" level ") + 1:], posix=True)
            command = [kvrpack] + args + ["--windows-dir", windows]
            check("--service-pack" in args, "ansible detection names the service pack")
            wanted = {"at the level": 0, "above the level": 0, "below the level": 1,
                      "not installed": 4, "install information unusable": 5,
                      "a later service pack": 0, "an earlier service pack": 1,
                      "another version": 1, "a higher version": 1,
                      "the edition the patch refuses": 1}
            for state, values in STATES:
                code_wanted = wanted[state]
                install(kvrpack, windows, values)
                code, out = run(command)
                ok = code == code_wanted and (out.startswith("detected:") if code == 0 else out == "")
                check(ok, "ansible detection, %s: exit %d: %s" % (state, code, line))

        # A version with a blank is passed in quotes, and found; one that no
        # script can pass as the tool compares it is refused.
        spaced = patch_folder(kvrpack, os.path.join(work, "spaced"), 0, 1, 3, "10.0 R2")
        script = detection_script(kvrpack, "intune", spaced)
        check("--product-version '10.0 R2' " in script, "a version with a blank is quoted")
        for version, wanted in (("10.0 R2", "detected"), ("10.0", "not detected")):
            install(kvrpack, windows, product(1, 3, version=version))
            result = run_script(script, kvrpack, windows)
            got = intune_verdict(*result) if result else None
            check(got == wanted, "a version with a blank, product %s: %s" % (version, got))
        for number, version in enumerate(('10"0', "10'0", "10\\0", "", "１０")):
            folder = patch_folder(kvrpack, os.path.join(work, "bad%d" % number), 0, 1, 3, version)
            for system in ("intune", "configmgr"):
                code, out = run([kvrpack, "detection", "--" + system, folder])
                check(code == 1 and out == "",
                      "detection refuses the version %r: exit %d" % (version, code))

    print("%d failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
