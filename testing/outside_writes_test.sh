#!/usr/bin/env bash
# scripts/outside-writes on folders of its own: a new entry and a file changed in a folder that
# already existed (a shader cache written again) are reported; an untouched tree is not.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/top" "$work/home/.cache/mesa_shader_cache"
echo old >"$work/home/.cache/mesa_shader_cache/index"
export VELMORA_WATCHED_TOP=$work/top VELMORA_WATCHED_TREES=$work/home

fail() {
  echo "$1" >&2
  exit 1
}

"$script" mark "$work/state"
"$script" check "$work/state" 2>/dev/null || fail "reported a change where there was none"

echo new >>"$work/home/.cache/mesa_shader_cache/index"
if out=$("$script" check "$work/state" 2>&1); then fail "missed a file changed in place"; fi
[ "$out" = "The test suite wrote outside its sandbox; new or changed entries:
  $work/home/.cache/mesa_shader_cache/index" ] || fail "unexpected report: $out"

"$script" mark "$work/state"
touch "$work/top/left-behind"
if out=$("$script" check "$work/state" 2>&1); then fail "missed a new entry"; fi
grep -qx "  $work/top/left-behind" <<<"$out" || fail "unexpected report: $out"
