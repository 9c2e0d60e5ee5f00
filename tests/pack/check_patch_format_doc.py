#!/usr/bin/env python3
"""Checks docs/patch-format.md against the code that reads patches.

    check_patch_format_doc.py REPO_ROOT KVRPACK_BINARY

- the keys its [INSTALL] table names are exactly those the tool's loader
  reads from kvrIni.ini, and those of its install-information table exactly
  those the loader reads from [LICENSE];
- the keys it gives for the plain description only are ones kvrPack reads;
- every key the example uses is in one of the tables;
- the example, with small files beside it, builds and checks with the page's
  own commands, without a warning, and the folder (and its archive) holds
  what it says;
- each REGISTRYn line of its table of commas is read by the tool's loader
  (as kvrPack plan names the value) and judged by kvrPack check as it says;
- each command's --json document, on the built example and a product at an
  older level or not installed, parses, has exactly the keys of the page's
  example of it, and keeps the command's exit code.
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import zipfile

from doc_checks import block_after, check, failures




def table_keys(table):
    """The first column's keys: `FILE`n is FILEn, `FILE`n`.<platform>` FILEn.<platform>."""
    keys = set()
    for line in table.splitlines()[2:]:
        cell = line.strip().strip("|").split("|")[0].strip()
        keys.add(cell.replace("`", ""))
    return keys


def loader_keys(source, names):
    """Keys a loader source reads: encoded reads and numbers by name, and the
    numbered lists (FILEn, REGISTRYn). A key may be named by a constant of
    the settings names, given in `names`."""
    key = r'("\w+"|k[A-Z]\w*)'
    found = re.findall(r'EncodedIniReader\(profile, k\w+, ' + key, source)
    found += re.findall(r'ReadEncodedNumber\(profile, k\w+, ' + key, source)
    found += re.findall(r'Read(?:Number|Level)\(profile, ' + key, source)
    keys = {names.get(k, k.strip('"')) for k in found}
    keys |= {names[stem] + "n" for stem in re.findall(r'NumberedKey\((k\w+), n\)', source)}
    return keys


def settings_names(header):
    """The constants of the settings names header, by identifier."""
    return dict(re.findall(r'constexpr char (k\w+)\[\] = "([^"]*)";', header))


def tool_like_exe():
    """The smallest bytes that start like a Windows program whose version
    record names it kvrPatch."""
    data = bytearray(0x44)
    data[0:2] = b"MZ"
    data[0x3C] = 0x40
    data[0x40:0x42] = b"PE"
    for text in ("FileDescription", "kvrPatch"):
        data += text.encode("utf-16-le") + b"\0\0\0\0"
    return bytes(data)


def key_paths(value, at=""):
    """Every key path of a JSON value: "a", "a.b", "list[].c"."""
    if isinstance(value, dict):
        return {path for key, item in value.items()
                for path in {at + key} | key_paths(item, at + key + ".")}
    if isinstance(value, list):
        return {path for item in value for path in key_paths(item, at.rstrip(".") + "[].")}
    return set()


def run_json(kvrpack, args, cwd):
    """(exit code, the document or None, stderr) of kvrPack ARGS --json."""
    done = subprocess.run([kvrpack] + args, cwd=cwd, capture_output=True)
    try:
        document = json.loads(done.stdout.decode("utf-8"))
    except ValueError:
        document = None
    return done.returncode, document, done.stderr.decode("utf-8", "replace")


def main():
    root, kvrpack = sys.argv[1], os.path.abspath(sys.argv[2])
    doc = open(os.path.join(root, "docs", "patch-format.md"), encoding="utf-8").read()
    settings = os.path.join(root, "src", "TOOL", "kvrPatch", "settings")
    patch_loader = open(os.path.join(settings, "PatchDescription.cpp")).read()
    product_loader = open(os.path.join(settings, "ProductInfo.cpp")).read()
    names = settings_names(open(os.path.join(settings, "SettingsNames.h")).read())
    plain = open(os.path.join(root, "src", "TOOL", "kvrPack", "patch", "PlainDescription.cpp"),
                 encoding="utf-8").read()

    install = table_keys(block_after(doc, "install-keys"))
    read = loader_keys(patch_loader, names)
    check(install == read, "[INSTALL] keys documented are those the tool reads (documented only: "
          "%s; read only: %s)" % (sorted(install - read), sorted(read - install)))
    product = table_keys(block_after(doc, "product-keys"))
    read = loader_keys(product_loader, names)
    check(product == read, "[LICENSE] keys documented are those the tool reads (documented only: "
          "%s; read only: %s)" % (sorted(product - read), sorted(read - product)))
    pack = table_keys(block_after(doc, "pack-keys"))
    for key in sorted(pack):
        known = key == "FILEn.<platform>" or '"%s"' % key in plain
        check(known and key not in install, "plain-description key %s is read by kvrPack only" % key)

    example = block_after(doc, "example")
    named = set()
    for line in example.splitlines():
        if not line or line[0] in ";#[" or "=" not in line:
            continue
        key = line.split("=", 1)[0].strip().upper()
        key = re.sub(r"^(FILE|REGISTRY)\d+", r"\1n", key)
        key = re.sub(r"^FILEn\..+$", "FILEn.<platform>", key)
        named.add(key)
    check(named <= install | pack, "every key of the example is documented: %s"
          % sorted(named - install - pack))

    with tempfile.TemporaryDirectory() as work:
        open(os.path.join(work, "patch.txt"), "w", encoding="utf-8").write(example)
        os.makedirs(os.path.join(work, "files", "x64"))
        for name, data in (("readme.txt", b"new readme\r\n"), ("engine.dll", b"MZ engine x86"),
                           (os.path.join("x64", "engine.dll"), b"MZ engine x64")):
            open(os.path.join(work, "files", name), "wb").write(data)
        open(os.path.join(work, "kvrPatch.exe"), "wb").write(tool_like_exe())
        for line in block_after(doc, "commands").strip().splitlines():
            args = shlex.split(line)
            check(args[0] == "kvrPack", "the page's command runs kvrPack: " + line)
            done = subprocess.run([kvrpack] + args[1:], cwd=work, capture_output=True)
            err = done.stderr.decode("utf-8", "replace")
            check(done.returncode == 0 and err == "",
                  "%s: exit %d, stderr %r" % (line, done.returncode, err))
        out = os.path.join(work, "out", "patch3")
        # The archive --zip wrote: the folder's files, each read back whole.
        with zipfile.ZipFile(os.path.join(work, "out", "patch3.zip")) as archive:
            files = sorted(os.path.relpath(os.path.join(d, f), out).replace(os.sep, "/")
                           for d, _, names in os.walk(out) for f in names)
            check(archive.testzip() is None and archive.namelist() == files,
                  "the archive holds the folder's files: %s" % archive.namelist())
        stored = {p: open(os.path.join(out, "SET", p, "engine.dll"), "rb").read()
                  for p in ("x86", "x64") if os.path.exists(os.path.join(out, "SET", p))}
        check(stored.get("x86") == bytes(b + 1 for b in b"MZ engine x86")
              and stored.get("x64") == bytes(b + 1 for b in b"MZ engine x64"),
              "mode 1 files are stored shifted, each platform its own")
        shown = subprocess.run([kvrpack, "show", os.path.join(out, "kvrIni.ini")],
                               capture_output=True).stdout.decode("utf-8", "replace")
        for line in ("FILES = 2", "REGISTRIES = 1", "MODULE_NM = 修正パッチ 3"):
            check(line in shown, "the built kvrIni.ini has " + line)
        check("PRODUCT_BITS" not in shown, "PRODUCT_BITS is not written to kvrIni.ini")

        # --json of each command: one document with the page's keys, the exit
        # code as without it. The product is at level 2 of the patch's service
        # pack, the files not yet replaced; "windows-none" has no product.
        windows = os.path.join(work, "windows")
        product_dir = os.path.join(work, "product")
        os.makedirs(os.path.join(product_dir, "doc"))
        os.makedirs(os.path.join(product_dir, "bin"))
        os.makedirs(windows)
        open(os.path.join(product_dir, "doc", "readme.txt"), "wb").write(b"old readme\r\n")
        for key, value in (("VERSION", "10.0"), ("PLATFORM", "x86"), ("SPNO64", "1"),
                           ("PTNO", "2"), ("ORSA_INST", "ORSA未インストール"),
                           ("DIR", product_dir.replace("/", "\\"))):
            subprocess.run([kvrpack, "set", os.path.join(windows, "Kovra.ini"), "LICENSE", key,
                            value], check=True)
        pc = ["--windows-dir", windows]
        none = ["--windows-dir", os.path.join(work, "windows-none")]
        ini = os.path.join(out, "kvrIni.ini")
        cases = [
            # args, exit code, whole shape (else top-level keys only), what else must hold
            (["plan"] + pc + [out], 0, True,
             lambda d: d["exitCode"] == 0 and [i["item"] for i in d["items"]].count("file") == 2),
            (["verify"] + pc + [out], 1, True,
             lambda d: d["verdict"] == "not applied" and not d["ok"]
             and d["files"][1]["state"] == "missing" and d["level"]["installed"] == 2),
            (["verify"] + none + [out], 4, False,
             lambda d: d["verdict"] == "not installed" and d["level"] is None),
            (["level", "--service-pack", "1", "--patch", "3"] + pc, 1, True,
             lambda d: d["patchLevel"] == 2 and d["orsa"] is False
             and d["required"] == {"version": None, "servicePack": 1, "patchLevel": 3,
                                   "fits": True, "detected": False}),
            (["level", "--target", "0", "--product-version", "11.0", "--patch", "1"] + pc, 1, False,
             lambda d: d["required"] == {"version": "11.0", "servicePack": None,
                                         "patchLevel": 1, "fits": False, "detected": False}),
            (["level", "--patch", "2"] + pc, 0, False,
             lambda d: d["required"]["detected"] is True),
            (["level"] + none, 4, False,
             lambda d: d["installed"] is False and d["product"] is None),
            (["show", ini], 0, True,
             lambda d: {"section": "INSTALL", "name": "FILES", "state": "value", "value": "2",
                        "ignored": False, "notShiftJis": False} in d["keys"]),
        ]
        for args, code_wanted, whole, holds in cases:
            code, document, err = run_json(kvrpack, args[:1] + ["--json"] + args[1:], work)
            line = "kvrPack %s --json: exit %d" % (args[0], code)
            example = json.loads(block_after(doc, "json-" + args[0]))
            if document is None:
                check(False, line + ", no document")
                continue
            shape = key_paths(document) == key_paths(example) if whole \
                else set(document) == set(example)
            check(code == code_wanted and shape and holds(document),
                  "%s, the page's keys (%s), %s" % (line, " ".join(args[1:]), json.dumps(
                      document, ensure_ascii=False)[:300] if not shape or not holds(document)
                      else "as expected"))
        check(run_json(kvrpack, ["level", "--json", "--patch", "3", "--zero-when-absent"] + pc,
                       work)[0] == 2, "level --json --zero-when-absent is a command-line error")

        # The REGISTRYn lines of the page's table, each in a copy of the folder:
        # the value the tool's loader names (plan) and what check says.
        commas = os.path.join(work, "commas")
        shutil.copytree(out, commas)
        for row in block_after(doc, "registry-commas").splitlines()[2:]:
            cells = [c.strip() for c in row.strip().strip("|").split("|")]
            line = cells[0].strip("`")
            subprocess.run([kvrpack, "set", os.path.join(commas, "kvrIni.ini"), "INSTALL",
                            "REGISTRY1", line], check=True)
            code, document, _ = run_json(kvrpack, ["plan", "--json"] + pc + [commas], work)
            named = [i["name"] for i in (document or {}).get("items", []) if i["item"] == "registry"]
            if cells[1].startswith("none"):
                wanted = "exit code 5" in cells[1] and code == 5 and not named
            else:
                wanted = named == [re.match(r"`([^`]*)`", cells[1]).group(1)]
            check(wanted, "REGISTRY1=%s: the tool reads %s (plan: exit %d, %s)"
                  % (line, cells[1], code, named))
            done = subprocess.run([kvrpack, "check", commas], capture_output=True)
            err = done.stderr.decode("utf-8", "replace")
            if cells[2] == "accepts it":
                wanted = done.returncode == 0
            else:
                said = cells[2].split(": ", 1)[1]
                wanted = done.returncode == 1 and ("REGISTRY1: " + said) in err
            check(wanted, "REGISTRY1=%s: check %s (exit %d: %s)"
                  % (line, cells[2], done.returncode, err.strip()[:300]))

        # check --json: one document on stdout, the exit code as without it.
        def check_json(what, expected_code):
            done = subprocess.run([kvrpack, "check", "--json", out], capture_output=True)
            try:
                document = json.loads(done.stdout.decode("utf-8"))
            except ValueError:
                document = {}
            check(done.returncode == expected_code and set(document) == {"folder", "ok", "problems"}
                  and done.stderr == b"", "check --json, %s: exit %d, one document" %
                  (what, done.returncode))
            return document
        document = check_json("the example", 0)
        check(document.get("ok") is True and all(
            p["severity"] == "warning" for p in document.get("problems", [])),
            "check --json of the example: ok, warnings only")
        os.remove(os.path.join(out, "SET", "x86", "engine.dll"))
        document = check_json("a source missing", 1)
        errors = [p for p in document.get("problems", []) if p["severity"] == "error"]
        check(document.get("ok") is False and errors
              and key_paths(document) == key_paths(json.loads(block_after(doc, "json-check"))),
              "check --json names the missing source as an error, with the page's keys: %r"
              % errors[:1])

    print("%d failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
