#!/usr/bin/env python3
"""Writes platform/facts/CaseTable.cpp: each code point's simple upper-case
mapping (one code point to one, as the up-case tables of exFAT and NTFS hold),
from this Python's unicodedata, as sorted runs of equal offsets.
Usage: scripts/case-table.py > platform/facts/CaseTable.cpp"""
import sys
import unicodedata

mapped = {}
for c in range(sys.maxunicode + 1):
    if 0xD800 <= c <= 0xDFFF:
        continue
    upper = chr(c).upper()
    if len(upper) == 1 and ord(upper) != c:
        mapped[c] = ord(upper) - c

# Runs of code points `step` apart (1, or 2 where small and capital letters
# alternate) sharing one offset.
runs = []
for c in sorted(mapped):
    if runs:
        first, last, step, delta = runs[-1]
        if delta == mapped[c] and (c - last == step or (first == last and c - last == 2)):
            runs[-1] = (first, c, c - last, delta)
            continue
    runs.append((c, c, 1, mapped[c]))

print("// Made by scripts/case-table.py from Unicode %s; do not edit." % unicodedata.unidata_version)
print('#include "CaseTable.h"')
print()
print("namespace platform::facts {")
print()
print("// clang-format off")
print("const std::array<UpperRun, %d> kUpperRuns{{" % len(runs))
for first, last, step, delta in runs:
    print("    {0x%04X, 0x%04X, %d, %d}," % (first, last, step, delta))
print("}};")
print("// clang-format on")
print()
print("} // namespace platform::facts")
