#!/usr/bin/env python3
"""Compiles a TypeScript file against the page API's declarations with tsc --noEmit --strict and
checks that exactly the lines marked "// error" fail.

    expect_ts_errors.py TSC LOOMHOST.d.ts FILE.ts
"""
import re
import subprocess
import sys


def main(tsc, declarations, source):
    with open(source, encoding='utf-8') as f:
        expected = {i for i, line in enumerate(f, 1) if re.search(r'//\s*error', line)}
    run = subprocess.run([tsc, '--noEmit', '--strict', '--target', 'ES2017', '--lib', 'ES2017,DOM',
                          declarations, source], capture_output=True, text=True, timeout=120)
    output = run.stdout + run.stderr
    failed = {int(m.group(1)) for m in re.finditer(r'%s\((\d+),\d+\): error' % re.escape(source.split('/')[-1]),
                                                   output)}
    print(output)
    if run.returncode == 0 or failed != expected:
        print('expected errors on lines %s, tsc reported %s' % (sorted(expected), sorted(failed)))
        return 1
    return 0


if __name__ == '__main__':
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
