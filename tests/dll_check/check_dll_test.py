#!/usr/bin/env python3
"""The DLL check passes the plug-in and rejects a DLL built beyond the i586,
naming each fault.

Usage: check_dll_test.py CHECKER PLUGIN BAD_DLL
"""

import subprocess
import sys


def run(checker, dll):
    result = subprocess.run([sys.executable, checker, dll], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def main():
    checker, plugin, bad = sys.argv[1:4]
    failures = []

    code, output = run(checker, plugin)
    if code != 0:
        failures.append(f"the plug-in is rejected:\n{output}")

    code, output = run(checker, bad)
    if code == 0:
        failures.append(f"the bad DLL passes:\n{output}")
    expected = [
        "scaledBySse: ",                   # xmm registers
        "largerByCmov: ",                  # cmov
        "MMX/SSE/AVX register",
        "not an i586 instruction",
        "import from msvcrt.dll: malloc",  # the C runtime
        "a TLS directory",
    ]
    for text in expected:
        if text not in output:
            failures.append(f"the report of the bad DLL does not say {text!r}")
    if failures:
        print("\n".join(failures))
        print(f"--- report of the bad DLL ---\n{output}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
