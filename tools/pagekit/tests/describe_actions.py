#!/usr/bin/env python3
"""Runs the shell with --describe-actions as a user would, without a display and from a folder
without its web core, and checks the description covers every method of the action tables.

    describe_actions.py HOSTELA ACTIONS_SOURCE_FOLDER
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


def table_methods(folder):
    """(namespace, exported name) of every entry of the action classes' tables."""
    methods = set()
    for path in glob.glob(os.path.join(folder, '*.cpp')):
        with open(path, encoding='utf-8') as f:
            text = f.read()
        for table in re.finditer(r'TCefActionClass info\{\s*"\w+",\s*"(\w+)"(.*?)\}\};', text, re.S):
            for entry in re.finditer(r'\{"(\w*)", "(\w+)", act\w+,', table.group(2)):
                methods.add((table.group(1), entry.group(1) or entry.group(2)))
    return methods


def main(hostela, actions):
    program = os.path.dirname(os.path.abspath(hostela))
    with tempfile.TemporaryDirectory() as folder:
        # The program, the window library it loads, the manifest and its module; no web core.
        for name in os.listdir(program):
            if name == 'Hostela' or name == 'MainFest.cfg' or name == 'DemoExt.so' or name.startswith('libvelmora'):
                shutil.copy2(os.path.join(program, name), folder)
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}
        run = subprocess.run([os.path.join(folder, 'Hostela'), '--describe-actions'], env=env,
                             capture_output=True, timeout=60)
        left = sorted(os.listdir(folder))
    if run.returncode != 0:
        print('exit code %d: %s' % (run.returncode, run.stderr.decode(errors='replace')))
        return 1
    if left != sorted(['Hostela', 'MainFest.cfg', 'DemoExt.so'] + [n for n in left if n.startswith('libvelmora')]):
        print('the description left files behind: %s' % left)
        return 1
    description = json.loads(run.stdout)
    described = {(a['namespace'], a['name']): a for a in description['actions']}
    problems = []
    for key in sorted(table_methods(actions)):
        if key not in described:
            problems.append('%s.%s is not described' % key)
    for key, a in described.items():
        if a['kind'] not in ('sync', 'async', 'both') or not isinstance(a['parameters'], list) or \
                a['answer'].get('type') not in ('text', 'json', 'none'):
            problems.append('%s.%s is described badly: %s' % (key + (a,)))
    if ('DemoExt', 'Echo') not in described or description['modules'] != [
            {'namespace': 'DemoExt', 'library': 'DemoExt.so', 'described': True}]:
        problems.append('the manifest\'s module DemoExt is not described: %s' % description['modules'])
    names = {(n['kind'], n['name']) for n in description['pageNames']}
    for expected in (('register', 'UserLoginNotify'), ('register', 'MessageNotify'), ('notify', 'OpenLogin'),
                     ('query', 'appKey'), ('script', 'isNeedHelp')):
        if expected not in names:
            problems.append('%s %s is not described' % expected)
    print('\n'.join(problems) or '%d actions described' % len(described))
    return 1 if problems else 0


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
