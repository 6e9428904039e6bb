#!/usr/bin/env bash
# No static with a constructor or a destructor in the product code: compiles each product source
# with clang's -Wglobal-constructors -Wexit-time-destructors -Werror (syntax only, every other
# warning off, the flags from the build's compile database, in parallel) and fails on every place
# reported that allowed.txt does not name. Process-wide objects use TProcessObject or are leaked
# on purpose (platform/README.md).
#   check_static_objects.sh <source dir> <build dir> [file.cpp...]
# With files, checks only those, with the flags of the first product source (the planted test).
# Without, only the sources whose object in the build has a static initialiser or registers an
# exit-time destructor (nm: _GLOBAL__sub_I_, __cxa_atexit, __cxa_thread_atexit) are compiled
# again: in the others the compiler made every static at compile time and no destructor runs at
# exit. A source whose object is missing is checked anyway. So a static that GCC makes at compile
# time although clang would flag it (a constructor not marked constexpr, as std::thread::id's in
# libstdc++) is reported only when another static in the same unity batch gets the batch checked.
# Exit 77 (a skip) when clang++ is missing. Jobs: VANTREL_CHECK_JOBS, else the processor count.
set -euo pipefail
top=$1
build=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
clang=${VANTREL_CLANGXX:-clang++}
if ! command -v "$clang" >/dev/null; then
  echo "skipped: $clang not found (scripts/setup installs clang)"
  exit 77
fi
db=$build/compile_commands.json
[ -f "$db" ] || { echo "no compile database $db (CMAKE_EXPORT_COMPILE_COMMANDS)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

folders="platform;ui;base;framework;database;schema;engine;attendance;controls;tray;barcodes;reports;labels;devices;programs;tools"
cmake -DDB="$db" -DTOP="$top" -DFOLDERS="$folders" -DOUT="$work/commands" -P "$here/commands.cmake"
if [ $# -gt 0 ]; then
  flags=$(head -n 1 "$work/commands" | cut -f 2)
  : >"$work/commands"
  for f in "$@"; do printf '%s\t%s\n' "$f" "$flags" >>"$work/commands"; done
else
  all=$(wc -l <"$work/commands")
  while IFS=$'\t' read -r source flags object; do
    if [ ! -f "$object" ] || nm "$object" 2>/dev/null | grep -qE '_GLOBAL__sub_I_|__cxa_atexit|__cxa_thread_atexit'; then
      printf '%s\t%s\n' "$source" "$flags"
    fi
  done <"$work/commands" >"$work/candidates"
  mv "$work/candidates" "$work/commands"
  echo "$(wc -l <"$work/commands") of $all product sources have statics made or freed at run time"
fi
[ -s "$work/commands" ] || { echo "no product sources in $db"; exit 1; }

checks="-fsyntax-only -Wno-everything -Wglobal-constructors -Wexit-time-destructors -Werror -ferror-limit=0 -fno-color-diagnostics -fno-caret-diagnostics"
export clang checks top work
n=0
while IFS=$'\t' read -r source flags _; do
  n=$((n + 1))
  case $source in /*) ;; *) source=$top/$source ;; esac
  printf '%s\0' "$clang $flags $checks $source >$work/out.$n 2>&1; echo \$? >$work/rc.$n"
done <"$work/commands" | xargs -0 -P "${VANTREL_CHECK_JOBS:-$(nproc)}" -I{} sh -c {}
n=$(wc -l <"$work/commands")  # (the loop above ran in the pipeline's subshell)

# The reports (once each, by place), then the other errors.
found=$(cat "$work"/out.* | grep -E ': error: .*\[-Werror,-W(global-constructors|exit-time-destructors)\]' | sed "s|^$top/||" | sort -u || true)
others=$(cat "$work"/out.* | grep -E ': (error|fatal error):' | grep -vE '\[-Werror,-W(global-constructors|exit-time-destructors)\]' | sort -u || true)
status=0
if [ -n "$others" ]; then
  echo "clang could not compile:"
  echo "$others"
  status=1
fi
# allowed.txt: "<path> <name>  # why": allowed when the line reported holds the name.
while IFS= read -r line; do
  [ -n "$line" ] || continue
  file=${line%%:*}
  rest=${line#*:}
  row=${rest%%:*}
  text=$(sed -n "${row}p" "$top/$file" 2>/dev/null || true)
  allowed=no
  while read -r path name _; do
    case $path in '' | '#'*) continue ;; esac
    if [ "$path" = "$file" ] && [[ $text == *"$name"* ]]; then allowed=yes; break; fi
  done <"$here/allowed.txt"
  if [ $allowed = no ]; then
    echo "$line"
    echo "    $text"
    status=1
  fi
done <<<"$found"
for ((i = 1; i <= n; i++)); do  # a compiler that failed without saying why
  if [ "$(cat "$work/rc.$i")" != 0 ] && ! grep -q 'error:' "$work/out.$i"; then
    echo "clang failed on source $i of $work/commands:"
    cat "$work/out.$i"
    status=1
  fi
done
if [ $status = 0 ]; then
  echo "no static with a constructor or destructor outside allowed.txt ($n sources)"
else
  echo "FAILED: make it a TProcessObject or leak it on purpose (platform/README.md), or name it in tests/static_objects/allowed.txt with the reason"
fi
exit $status
