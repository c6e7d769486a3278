#!/usr/bin/env python3
"""Checks that a plug-in DLL runs on the host's own machines.

Fails, naming what is wrong, on:
  - an instruction beyond the original Pentium (i586): MMX, SSE or AVX
    registers, cmov, fcmov, fcomi/fucomi, multi-byte nop, endbr32, or any
    mnemonic that is not in the i586 integer and x87 instruction sets;
  - an import from a DLL other than KERNEL32.dll, an import by ordinal, or a
    KERNEL32 function outside the list of the first Windows 95 release;
  - a TLS directory, delay-loaded or bound imports;
  - a subsystem or operating-system version above 4.0;
  - static constructors or destructors (the module links no runtime to run them).

Usage: check-dll.py [--objdump PROGRAM] FILE.p
"""

import argparse
import re
import struct
import subprocess
import sys

ALLOWED_IMPORTS = {
    "kernel32.dll": {
        "GlobalAlloc", "GlobalFree", "GlobalLock", "GlobalUnlock", "GlobalHandle",
        "HeapAlloc", "HeapFree", "GetProcessHeap",
        "lstrcmpiA", "lstrcpynA", "lstrlenA",
        "DisableThreadLibraryCalls", "VirtualQuery", "VirtualProtect",
        "LoadLibraryA", "GetProcAddress", "FreeLibrary", "GetModuleHandleA",
        "InitializeCriticalSection", "EnterCriticalSection", "LeaveCriticalSection",
        "DeleteCriticalSection",
        "TlsAlloc", "TlsFree", "TlsGetValue", "TlsSetValue",
        "GetLastError",
    },
}

# Integer instructions of the 8086 to the Pentium, in objdump's AT&T names
# without their operand-size suffix.
INTEGER = set("""
aaa aad aam aas adc add and arpl bound bsf bsr bswap bt btc btr bts call cbtw cwtl
cltd cwtd clc cld cli clts cmc cmp cmps cmpxchg cmpxchg8b cpuid daa das dec div enter
hlt idiv imul in inc ins int int3 into invd invlpg iret lahf lar lcall lds lea leave
les lfs lgdt lgs lidt ljmp lldt lmsw lods loop loope loopne loopz loopnz lret lsl lss
ltr mov movs movsbw movsbl movswl movzbw movzbl movzwl mul neg nop not or out outs pop
popa popf push pusha pushf rcl rcr rdmsr rdtsc ret rol ror rsm sahf sal sar sbb scas
sgdt shl shld shr shrd sidt sldt smsw stc std sti stos str sub test verr verw wait
fwait wbinvd wrmsr xadd xchg xlat xor
""".split())
CONDITIONS = "o no b nae c nb ae nc e z ne nz be na a nbe s ns p pe np po l nge nl ge le ng g nle".split()
INTEGER |= {"j" + c for c in CONDITIONS} | {"set" + c for c in CONDITIONS}
INTEGER |= {"jmp", "jcxz", "jecxz"}

# The x87 instructions of the 387 and the Pentium (no fcmov, fcomi, fucomi,
# fisttp, fxsave).
X87 = set("""
f2xm1 fabs fadd faddp fiadd fbld fbstp fchs fclex fnclex fcom fcomp fcompp ficom
ficomp fcos fdecstp fdiv fdivp fidiv fdivr fdivrp fidivr ffree fild fist fistp
fincstp finit fninit fld fld1 fldl2t fldl2e fldpi fldlg2 fldln2 fldz fldcw fldenv
fmul fmulp fimul fnop fpatan fprem fprem1 fptan frndint frstor fsave fnsave fscale
fsin fsincos fsqrt fst fstp fstcw fnstcw fstenv fnstenv fstsw fnstsw fsub fsubp
fisub fsubr fsubrp fisubr ftst fucom fucomp fucompp fxam fxch fxtract fyl2x fyl2xp1
""".split())

ALLOWED_MNEMONICS = INTEGER | X87
SUFFIXES = ("ll", "b", "w", "l", "s", "t")
PREFIXES = {"lock", "rep", "repz", "repe", "repnz", "repne", "cs", "ds", "es", "fs", "gs",
            "ss", "data16", "addr16"}
BEYOND_I586_REGISTER = re.compile(r"%(x|y|z)?mm\d+|%k[0-7]\b")

# Symbols that objdump shows in .text but that hold data: the linker's lists of
# static constructors and destructors.
DATA_IN_TEXT = {"_CTOR_LIST__", "__CTOR_LIST__", "_DTOR_LIST__", "__DTOR_LIST__"}


def is_i586_mnemonic(mnemonic):
    if mnemonic in ALLOWED_MNEMONICS:
        return True
    return any(mnemonic.endswith(s) and mnemonic[: -len(s)] in ALLOWED_MNEMONICS
               for s in SUFFIXES)


def instruction_problem(text):
    """What is beyond the i586 in one disassembled instruction, or None."""
    words = text.split()
    while words and words[0] in PREFIXES:
        words = words[1:]
    if not words:
        return None
    mnemonic, operands = words[0], " ".join(words[1:])
    if mnemonic == "(bad)":
        return "bytes that are no instruction"
    if BEYOND_I586_REGISTER.search(operands):
        return "MMX/SSE/AVX register"
    if mnemonic.startswith("nop") and operands:
        return "multi-byte nop"
    if not is_i586_mnemonic(mnemonic):
        return "not an i586 instruction"
    return None


def check_instructions(objdump, path, problems):
    listing = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", path],
                             check=True, capture_output=True, text=True).stdout
    symbol = None
    raw_symbol = None
    header = re.compile(r"^[0-9a-f]+ <(.*)>:$")
    line_re = re.compile(r"^\s*([0-9a-f]+):\s*(.*)$")
    found = {}
    for line in listing.splitlines():
        m = header.match(line)
        if m:
            symbol = m.group(1)
            raw_symbol = symbol.split("(")[0]
            continue
        m = line_re.match(line)
        if not m or symbol is None or raw_symbol in DATA_IN_TEXT:
            continue
        text = m.group(2).split("#")[0].strip()
        if not text or text == "...":
            continue
        problem = instruction_problem(text)
        if problem:
            found.setdefault(symbol, []).append(f"{m.group(1)}: {text} ({problem})")
    for symbol, lines in found.items():
        shown = "; ".join(lines[:3]) + (f"; and {len(lines) - 3} more" if len(lines) > 3 else "")
        problems.append(f"{symbol}: {len(lines)} instruction(s) beyond the i586: {shown}")


class PeImage:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE header")
        self.machine, sections, _, _, _, optional_size, self.characteristics = \
            struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        if self.magic != 0x10B:
            raise ValueError("not a 32-bit (PE32) image")
        (self.os_major, self.os_minor, _, _, self.subsystem_major,
         self.subsystem_minor) = struct.unpack_from("<6H", data, optional + 40)
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        count = struct.unpack_from("<I", data, optional + 92)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i)
                            for i in range(min(count, 16))]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, vaddr, rsize, rptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), vaddr,
                                  max(vsize, rsize), rptr, rsize))

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset(self, rva):
        for _, vaddr, size, rptr, rsize in self.sections:
            if vaddr <= rva < vaddr + size and rva - vaddr < rsize:
                return rptr + rva - vaddr
        raise ValueError(f"address {rva:#x} lies in no section")

    def text_at(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("latin-1")

    def imports(self):
        """(dll, name or '#ordinal') for every import."""
        rva, _ = self.directory(1)
        result = []
        if rva == 0:
            return result
        at = self.offset(rva)
        while True:
            lookup, _, _, name, first = struct.unpack_from("<IIIII", self.data, at)
            if lookup == 0 and name == 0 and first == 0:
                return result
            dll = self.text_at(name)
            thunk = self.offset(lookup or first)
            while True:
                entry = struct.unpack_from("<I", self.data, thunk)[0]
                if entry == 0:
                    break
                if entry & 0x80000000:
                    result.append((dll, f"#{entry & 0xFFFF}"))
                else:
                    result.append((dll, self.text_at(entry + 2)))
                thunk += 4
            at += 20


def check_image(image, problems):
    if image.machine != 0x14C:
        problems.append(f"machine {image.machine:#x}, not i386")
    if not image.characteristics & 0x2000:
        problems.append("not a DLL")
    if (image.subsystem_major, image.subsystem_minor) > (4, 0):
        problems.append(f"subsystem version {image.subsystem_major}.{image.subsystem_minor}, above 4.0")
    if (image.os_major, image.os_minor) > (4, 0):
        problems.append(f"operating-system version {image.os_major}.{image.os_minor}, above 4.0")
    if image.directory(9)[0] != 0 or any(s[0] == ".tls" for s in image.sections):
        problems.append("a TLS directory (implicit TLS fails in a DLL loaded by LoadLibrary "
                        "before Windows Vista)")
    if image.directory(13)[0] != 0:
        problems.append("delay-loaded imports")
    if image.directory(11)[0] != 0:
        problems.append("bound imports")
    for dll, name in image.imports():
        allowed = ALLOWED_IMPORTS.get(dll.lower())
        if allowed is None:
            problems.append(f"import from {dll}: {name}")
        elif name not in allowed:
            problems.append(f"import {dll}!{name}: outside the allowed list of Windows 95 functions")


def check_static_constructors(objdump, path, image, problems):
    """The linker's constructor and destructor lists must be empty: -1, then 0."""
    symbols = subprocess.run([objdump, "-t", path], check=True, capture_output=True,
                             text=True).stdout
    pattern = re.compile(r"\(sec\s+(\d+)\).*\s0x([0-9a-f]+)\s+(__CTOR_LIST__|__DTOR_LIST__)$")
    for line in symbols.splitlines():
        m = pattern.search(line)
        if not m:
            continue
        section = image.sections[int(m.group(1)) - 1]  # the value is the offset in it
        at = image.offset(section[1] + int(m.group(2), 16))
        first, second = struct.unpack_from("<iI", image.data, at)
        if first != -1 or second != 0:
            problems.append(f"{m.group(3)} is not empty: static constructors or destructors "
                            "that nothing would run")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    parser.add_argument("dll")
    args = parser.parse_args()
    problems = []
    try:
        with open(args.dll, "rb") as f:
            data = f.read()
        image = PeImage(data)
    except (OSError, ValueError, struct.error) as error:
        print(f"{args.dll}: {error}", file=sys.stderr)
        return 1
    check_image(image, problems)
    try:
        check_static_constructors(args.objdump, args.dll, image, problems)
        check_instructions(args.objdump, args.dll, problems)
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"{args.dll}: cannot disassemble with {args.objdump}: {error}", file=sys.stderr)
        return 1
    if problems:
        print(f"{args.dll}: does not run on the host's own machines:", file=sys.stderr)
        for problem in problems:
            print(f"  {problem}", file=sys.stderr)
        return 1
    imports = ", ".join(name for _, name in image.imports())
    print(f"{args.dll}: i586 code, imports KERNEL32.dll only ({imports}), no TLS, "
          f"subsystem {image.subsystem_major}.{image.subsystem_minor}, {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
