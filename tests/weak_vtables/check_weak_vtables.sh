#!/usr/bin/env bash
# Every class with virtual members in the library headers has one virtual member defined out of
# line (usually the destructor, `= default` in the unit's source; an exception declared with
# VANTREL_EXCEPTION has VANTREL_EXCEPTION_DEFINE in its source): compiles the all-headers unit
# (cmake/AllHeaders.cmake) with clang's -Wweak-vtables -Werror, syntax only, every other warning
# off, with the unit's flags from the build's compile database. Class templates are not checked
# (clang does not report them).
#   check_weak_vtables.sh <source dir> <build dir> [file.cpp...]
# With files, checks those instead, with the same flags (the planted test).
# Exit 77 (a skip) when clang++ is missing.
set -euo pipefail
top=$1
build=$2
shift 2
clang=${VANTREL_CLANGXX:-clang++}
if ! command -v "$clang" >/dev/null; then
  echo "skipped: $clang not found (scripts/setup installs clang)"
  exit 77
fi
db=$build/compile_commands.json
[ -f "$db" ] || { echo "no compile database $db (CMAKE_EXPORT_COMPILE_COMMANDS)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -DDB="$db" -DTOP="$build" -DFOLDERS=all_headers -DOUT="$work/commands" \
  -P "$top/tests/static_objects/commands.cmake"
[ -s "$work/commands" ] || { echo "the all-headers unit is not in $db"; exit 1; }
IFS=$'\t' read -r unit flags _ <"$work/commands"
[ $# -gt 0 ] || set -- "$build/$unit"

checks="-fsyntax-only -Wno-everything -Wweak-vtables -Werror -ferror-limit=0 -fno-color-diagnostics -fno-caret-diagnostics"
status=0
for file in "$@"; do
  rc=0
  eval "$clang $flags $checks \"\$file\"" >"$work/out" 2>&1 || rc=$?
  found=$(grep -E ': error: .*\[-Werror,-Wweak-vtables\]' "$work/out" | sed "s|^$top/||" | sort -u || true)
  others=$(grep -E ': (error|fatal error):' "$work/out" | grep -v '\[-Werror,-Wweak-vtables\]' || true)
  if [ -n "$found" ]; then
    echo "$found"
    status=1
  fi
  if [ -n "$others" ]; then
    echo "clang could not compile $file:"
    echo "$others"
    status=1
  elif [ $rc != 0 ] && [ -z "$found" ]; then  # a compiler that failed without saying why
    echo "clang failed on $file:"
    cat "$work/out"
    status=1
  fi
done
if [ $status = 0 ]; then
  echo "no weak vtable in the library headers"
else
  echo "FAILED: give each class reported one virtual member defined in its unit's source (usually the destructor: ~T() override; there T::~T() = default;), or VANTREL_EXCEPTION_DEFINE(Name) for an exception"
fi
exit $status
