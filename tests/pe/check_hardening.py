#!/usr/bin/env python3
"""Reads the built Windows programs back and checks what their build promises.

    check_hardening.py OBJDUMP NAME=PROGRAM.exe[:EXTRA_DLL,...] ...

For each program:
- it imports (directly or delay-loaded) only DLLs that Windows always takes
  from the system folder: ADVAPI32, KERNEL32, msvcrt and USER32, plus the
  extra DLLs named for that program; any other DLL could be planted beside it;
- its DLL characteristics hold DYNAMIC_BASE, NX_COMPAT, HIGH_ENTROPY_VA and
  TERMINAL_SERVER_AWARE, and it keeps its base relocations (without them
  Windows cannot move it, whatever DYNAMIC_BASE says);
- functions of the tool's own code call __stack_chk_fail, so the stack
  protector reached its code and not only its libraries, and it carries the
  constructor that seeds the canary before the runtime would load the
  cryptographic provider's DLL to do so (proven at run time by
  e2e.mitigations).
For all programs together, and a probe built with their flags: at least one
call of a fortified __*_chk function, so _FORTIFY_SOURCE reached the build (a
program whose every copy is proven in bounds at compile time has none, so this
is not asked of each one).
"""
import re
import struct
import subprocess
import sys

SYSTEM_DLLS = {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "user32.dll"}
REQUIRED_CHARACTERISTICS = {
    "HIGH_ENTROPY_VA": 0x0020,
    "DYNAMIC_BASE": 0x0040,
    "NX_COMPAT": 0x0100,
    "TERMINAL_SERVER_AWARE": 0x8000,
}
IMPORT_DIRECTORY, RELOCATION_DIRECTORY, DELAY_IMPORT_DIRECTORY = 1, 5, 13
RELOCS_STRIPPED = 0x0001

failures = []


def fail(program, message):
    failures.append(f"{program}: {message}")


class PeImage:
    """The headers of a 64-bit PE file and reads at virtual addresses."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        (self.machine, sections, _, _, _, optional_size,
         self.file_characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            raise ValueError("not a 64-bit (PE32+) image")
        self.dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
        count = struct.unpack_from("<I", data, optional + 108)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i)
                            for i in range(count)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, vsize, vaddr, raw_size, raw_pointer = struct.unpack_from(
                "<8sIIII", data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, raw_size), raw_pointer))

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset(self, rva):
        for vaddr, size, raw_pointer in self.sections:
            if vaddr <= rva < vaddr + size:
                return raw_pointer + rva - vaddr
        raise ValueError(f"address {rva:#x} is in no section")

    def text(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imported_dlls(self):
        """Names of directly imported and delay-loaded DLLs, in table order."""
        names = []
        for index, size, name_at in ((IMPORT_DIRECTORY, 20, 12), (DELAY_IMPORT_DIRECTORY, 32, 4)):
            rva, _ = self.directory(index)
            while rva:
                entry = self.data[self.offset(rva):self.offset(rva) + size]
                if entry == bytes(size):
                    break
                names.append(self.text(struct.unpack_from("<I", entry, name_at)[0]))
                rva += size
        return names


def calls_by_function(objdump, path):
    """{called symbol: set of calling functions} from the disassembly; the
    functions themselves are listed under None."""
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", path], check=True,
                             capture_output=True, text=True).stdout
    calls, function = {None: set()}, None
    for line in listing.splitlines():
        start = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if start:
            function = start.group(1)
            calls[None].add(function)
            continue
        call = re.search(r"\bcall\s+[0-9a-f]+ <([^>+]+)>", line)
        if call and function:
            calls.setdefault(call.group(1), set()).add(function)
    return calls


def check(objdump, name, path, extra_dlls):
    with open(path, "rb") as f:
        image = PeImage(f.read())

    allowed = SYSTEM_DLLS | extra_dlls
    dlls = image.imported_dlls()
    print(f"{name}: imports {', '.join(dlls)}")
    for dll in dlls:
        if dll.lower() not in allowed:
            fail(name, f"imports {dll}, which Windows may search for beside the program")
    if not any(d.lower() == "kernel32.dll" for d in dlls):
        fail(name, "the import table was not read (no KERNEL32)")

    present = [n for n, bit in REQUIRED_CHARACTERISTICS.items() if image.dll_characteristics & bit]
    print(f"{name}: DLL characteristics {image.dll_characteristics:#06x} ({', '.join(present)})")
    for flag, bit in REQUIRED_CHARACTERISTICS.items():
        if not image.dll_characteristics & bit:
            fail(name, f"{flag} is not set")
    if image.file_characteristics & RELOCS_STRIPPED or image.directory(RELOCATION_DIRECTORY)[1] == 0:
        fail(name, "has no base relocations, so it always loads at the same address")

    calls = calls_by_function(objdump, path)
    protected = sorted(f for f in calls.get("__stack_chk_fail", ()) if "3kvr" in f or f == "WinMain")
    print(f"{name}: {len(protected)} of its own functions check the stack canary")
    if not protected:
        fail(name, "no function of its own calls __stack_chk_fail: no stack protector")
    if not any("SeedStackGuard" in f for f in calls[None]):
        fail(name, "lacks SeedStackGuard: the runtime seeds the canary through a DLL it loads")
    return {s for s in calls if s and re.fullmatch(r"__\w+_chk", s) and s != "__stack_chk_fail"}


def main(argv):
    objdump, programs = argv[1], argv[2:]
    fortified = set()
    for argument in programs:
        name, _, rest = argument.partition("=")
        if name == "fortify-probe":
            # Built with the programs' flags; its copy of unknown length into
            # a fixed buffer is checked only when fortification is in effect.
            probe = {s for s in calls_by_function(objdump, rest) if s and s.endswith("_chk")}
            fortified |= probe - {"__stack_chk_fail"}
            continue
        path, _, extra = rest.partition(":")
        extra_dlls = {d.lower() for d in extra.split(",") if d}
        fortified |= check(objdump, name, path, extra_dlls)
    print(f"fortified calls: {', '.join(sorted(fortified)) or 'none'}")
    if not fortified:
        failures.append("no call of a fortified __*_chk function: is _FORTIFY_SOURCE in effect?")
    for failure in failures:
        print(f"FAIL {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
