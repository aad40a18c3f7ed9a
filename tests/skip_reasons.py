#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints why each skipped test was skipped, from ctest's JUnit report.

ctest's summary names the skipped tests but not their reasons; a GoogleTest
skip prints "file:line: Skipped" and then the reason, a script that exits 77
prints its reason as its last line.
"""
import sys
import xml.etree.ElementTree as ET


def reason(output):
    lines = [l for l in output.splitlines() if l.strip()]
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            return lines[i + 1] if i + 1 < len(lines) else "(no reason given)"
    return lines[-1] if lines else "(no output)"


def main(path):
    try:
        cases = ET.parse(path).getroot().iter("testcase")
    except (OSError, ET.ParseError) as e:
        print(f"skip_reasons: {path}: {e}", file=sys.stderr)
        return 1
    skipped = [(c.get("name"), reason(c.findtext("system-out") or "")) for c in cases
               if c.find("skipped") is not None]
    if skipped:
        print(f"Skipped, with the reason ({len(skipped)}):")
        for name, why in skipped:
            print(f"  {name}: {why}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "ctest.xml"))
