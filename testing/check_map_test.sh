#!/usr/bin/env bash
# scripts/check-map on a repository of its own: a unit a README's table names must lie in the
# folder that table says (the README's, its heading's, or its row's), and the report names the
# README, the unit and the folder.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/docs" "$work/shell/core" "$work/lib/core/inner"
cat >"$work/docs/ARCHITECTURE.md" <<'MAP'
| `docs/` | | |
| `shell/` | | |
| `lib/` | | |
MAP
touch "$work/lib/Top.h" "$work/lib/core/Deep.cpp" "$work/lib/core/Deep.h" "$work/lib/core/inner/Inner.h"
cat >"$work/lib/README.md" <<'README'
# lib/

| unit | job |
|---|---|
| `Top`, `Gone` | a name of the README's folder and one that is nowhere |
| `core/Deep` (`TDeep`, `NotAUnit`) | a path from the README's folder; parentheses name types |

## The core (`core/`)

| unit | job |
|---|---|
| `Deep`, `inner/` | in the heading's folder |
| `Top` | in the README's folder, not the heading's |

| folder | units |
|---|---|
| `core/inner/` | `Inner`, `Deep` |

```
| unit | job |
|---|---|
| `InACodeBlock` | not a table |
```
README

fail() {
  echo "$1" >&2
  exit 1
}

if out=$("$script" "$work"); then fail "a README naming missing units passed: $out"; fi
expected="lib/README.md names the unit Gone in a table of lib/, which has no such unit
lib/README.md names the unit Top in a table of lib/core/, which has no such unit
lib/README.md names the unit Deep in a table of lib/core/inner/, which has no such unit
architecture map: 3 problem(s)"
[ "$out" = "$expected" ] || fail "unexpected report:
$out"

sed -i -e 's/`Top`, `Gone`/`Top`/' -e '/^| `Top` | in the README/d' \
  -e 's/`Inner`, `Deep`/`Inner`/' "$work/lib/README.md"
out=$("$script" "$work") || fail "a README naming only present units failed: $out"
