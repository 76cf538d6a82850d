#!/usr/bin/env python3
"""Runs a benchmark program that measures ours and its peer in one process (one pair per run)
PAIRS times and reports the median of the ratio lines it prints.
   bench/lib/inprocess.py PROGRAM ARGS... -- ROW=PATTERN[=GOAL] ...
PATTERN starts the program's line whose last "ratio <x>" counts."""
import os, re, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pairs

pairs.private_world()

split = sys.argv.index("--")
program, rows = sys.argv[1:split], [r.split("=") for r in sys.argv[split + 1:]]
found = {row[0]: [] for row in rows}
for _ in range(pairs.PAIRS):
    out = subprocess.run(program, check=True, capture_output=True, text=True, timeout=300).stdout
    for row in rows:
        line = next(l for l in out.splitlines() if l.startswith(row[1]))
        found[row[0]].append(float(re.findall(r"ratio\s+([0-9.]+)", line)[-1]))
for row in rows:
    pairs.report(row[0], found[row[0]], float(row[2]) if len(row) > 2 else None)
