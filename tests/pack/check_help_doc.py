#!/usr/bin/env python3
"""Checks kvrPack's help texts against one another and the README.

    check_help_doc.py REPO_ROOT KVRPACK_BINARY

- `kvrPack --help` has a usage entry for every command the README's kvrPack
  block names, and the other way round;
- every option the README's block or `kvrPack --help` gives a command is in
  that command's own help (`kvrPack help COMMAND`);
- every option of a command's own help is in `kvrPack --help`'s usage entry
  of that command;
- kvrPack's exit codes are the same in its code (PackExit.h), in
  `kvrPack --help` and in the README's table, and each code names the same
  commands in both texts.
"""
import os
import re
import subprocess
import sys

from doc_checks import block_after, check, failures

# An option: --name, or a short form -x; not the "-3" of "0-3", nor the
# "-only" of "read-only".
OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*|-[a-zA-Z])(?![\w-])")


def options(text):
    return set(OPTION.findall(text))


def entries(lines, commands=None):
    """{command: text} of command lines ("kvrPack NAME ...", continued on more
    deeply indented lines). "kvrPack encode TEXT | decode TEXT" names two
    commands when `commands` knows the second. Lines that name no command
    (kvrPack --version, kvrPack help COMMAND) are left out."""
    found = {}
    name = None
    for line in lines:
        start = re.match(r"^\s*kvrPack (\S+)", line)
        if start:
            name = start.group(1)
            if name.startswith("-") or name in ("help", "COMMAND"):
                name = None
                continue
            text = line[start.end():]
            if commands:
                parts = re.split(r"\s\|\s(?=(%s)\b)" % "|".join(commands), text)
                text = parts[0]
                for second, rest in zip(parts[1::2], parts[2::2]):
                    found[second] = found.get(second, "") + rest[len(second):] + "\n"
            found[name] = found.get(name, "") + text + "\n"
        elif name and line.strip():
            found[name] += line + "\n"
        else:
            name = None
    return found


def main():
    root, kvrpack = sys.argv[1], sys.argv[2]
    readme = open(os.path.join(root, "README.md"), encoding="utf-8").read()

    done = subprocess.run([kvrpack, "--help"], capture_output=True)
    check(done.returncode == 0, "kvrPack --help: exit %d" % done.returncode)
    text = done.stdout.decode("utf-8")
    # The usage: from "usage:" to the first line that is not indented.
    usage_lines = []
    for line in text.split("usage:\n", 1)[1].splitlines():
        if line and not line.startswith(" "):
            break
        usage_lines.append(line)
    usage = entries(usage_lines)
    check(len(usage) >= 10, "kvrPack --help lists the commands: %s" % sorted(usage))

    # The README's block: each line's text before its "# comment".
    block = [re.sub(r"\s+#.*$", "", line) for line in
             block_after(readme, "kvrpack-commands").splitlines()]
    documented = entries(block, list(usage))
    check(set(documented) == set(usage),
          "the README's kvrPack block and kvrPack --help name the same commands "
          "(README only: %s; --help only: %s)"
          % (sorted(set(documented) - set(usage)), sorted(set(usage) - set(documented))))

    for command in sorted(usage):
        done = subprocess.run([kvrpack, "help", command], capture_output=True)
        own = options(done.stdout.decode("utf-8"))
        check(done.returncode == 0 and own,
              "kvrPack help %s: exit %d, options %s" % (command, done.returncode, sorted(own)))
        listed = options(usage[command])
        check(listed <= own, "kvrPack help %s has every option kvrPack --help gives it "
              "(missing: %s)" % (command, sorted(listed - own)))
        check(own <= listed, "kvrPack --help lists every option of kvrPack help %s "
              "(missing: %s)" % (command, sorted(own - listed)))
        if command in documented:
            readme_options = options(documented[command])
            check(readme_options <= own, "kvrPack help %s has every option the README gives "
                  "it (missing: %s)" % (command, sorted(readme_options - own)))

    # The exit codes: {code: the commands its meaning names}.
    program = open(os.path.join(root, "src", "TOOL", "kvrPack", "cli", "PackExit.h"),
                   encoding="utf-8").read()
    coded = set(int(n) for n in re.findall(r"constexpr int k\w+ = (\d+);", program))
    helped = {}
    code = None
    for line in text.split("exit codes (every command but plan):\n", 1)[1].splitlines():
        if not line.startswith("  "):
            break
        first = re.match(r"  (\d+)  (.*)", line)
        if first:
            code = int(first.group(1))
            helped[code] = first.group(2)
        elif code is not None:
            helped[code] += " " + line.strip()
    tabled = {}
    for row in block_after(readme, "kvrpack-exit-codes").splitlines()[2:]:
        cells = [cell.strip() for cell in row.strip("|").split("|")]
        tabled[int(cells[0])] = cells[1]
    check(coded == set(helped) == set(tabled),
          "kvrPack's exit codes: code %s, --help %s, README %s"
          % (sorted(coded), sorted(helped), sorted(tabled)))
    for number in sorted(set(helped) & set(tabled)):
        named = set(re.findall(r"`(%s)`" % "|".join(usage), tabled[number]))
        told = set(re.findall(r"\b(%s)\b" % "|".join(usage), helped[number]))
        check(named == told, "exit code %d names the same commands in --help (%s) and the "
              "README (%s)" % (number, sorted(told), sorted(named)))

    print("%d failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
