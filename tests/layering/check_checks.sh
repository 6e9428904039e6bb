#!/usr/bin/env bash
# The include-layering check fails on what it is there to find (a check that passes everything
# checks nothing): offending includes planted in a made-up source tree, checked against the real
# folder graph, and DEPS that break a never rule in a made-up graph.
# Usage: check_checks.sh <cmake> <CheckLayers.cmake> <layers.cmake of the build>
set -euo pipefail
cmake=${1:?cmake}
check=${2:?CheckLayers.cmake}
layers=${3:?the folder graph of the build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

plant() {   # <file> <line>...: a file of the made-up tree
  local file=$work/tree/$1
  shift
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$@" >"$file"
}
fresh_tree() {   # a tree of correct files only
  rm -rf "$work/tree"
  plant platform/Strings.h '#include <string>'
  plant ui/Types.h '#include "platform/Strings.h"'
  plant ui/qt/QtCanvas.h '#include "ui/Types.h"' '#include <QtGui/QPainter>'
  plant ui/testing/Input.h '#include "ui/qt/QtCanvas.h"'
  plant base/quClasses.h '#include "platform/Strings.h"'
  plant attendance/protocol/huxDataCommands.h '#include "base/quClasses.h"'
  plant attendance/protocol/huxDataCommands.cpp '#include "huxDataCommands.h"'
  plant attendance/service/Vantrel.h '#include "attendance/protocol/huxDataCommands.h"' \
        '#include "../reader/ZKFinger.h"'
  plant attendance/reader/ZKFinger.h '#include "platform/Strings.h"'
  plant devices/zkfpSim.cpp '#include "zkfpSim.h"' '#include <cstdint>'
  plant devices/zkfpSim.h '#include <cstddef>'
}
run_check() {   # <graph file>
  "$cmake" -DTOP="$work/tree" -DLAYERS="$1" -P "$check" >"$work/out" 2>&1
}
expect_pass() {   # <name>
  if run_check "${2:-$layers}"; then
    echo "ok: $1"
  else
    echo "FAIL: $1 failed:"
    cat "$work/out"
    failures=$((failures + 1))
  fi
}
expect_failure() {   # <name> <text the output must hold> [graph file]
  if run_check "${3:-$layers}"; then
    echo "FAIL: $1 passed"
    failures=$((failures + 1))
  elif ! grep -qF -- "$2" "$work/out"; then
    echo "FAIL: $1 failed without \"$2\":"
    cat "$work/out"
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

# The made-up tree passes as it is (so each failure below is the planted line's).
fresh_tree
expect_pass "a tree within its DEPS"

# Planted includes, each against the real graph.
cases=(
  # file | include line | text the failure names
  'platform/Bad.h|#include "base/quClasses.h"|(platform/ includes base/: never, by the rule "platform/** : *", it may include platform)'
  'base/Bad.cpp|#include "ui/Types.h"|(base/ includes ui/: never'
  'attendance/reader/Bad.cpp|#include "ui/qt/QtCanvas.h"|(attendance/reader/ includes ui/qt/: never'
  'attendance/protocol/Bad.h|#include "attendance/service/Vantrel.h"|(attendance/protocol/ includes attendance/service/: never'
  'attendance/protocol/Bad.cpp|#include "../service/Vantrel.h"|(attendance/protocol/ includes attendance/service/: never'
  'attendance/protocol/Bad.cpp|#include "attendance/reader/ZKFinger.h"|(attendance/protocol/ includes attendance/reader/: never'
  'ui/Bad.h|#include "ui/qt/QtCanvas.h"|(ui/ includes ui/qt/: never, by the rule "ui : ui/qt ui/testing"'
  'ui/qt/Bad.h|#include "base/quClasses.h"|(ui/qt/ includes base/: never'
  'devices/Bad.cpp|#include "platform/Strings.h"|(devices/ includes platform/: never'
  'base/Bad.h|#include "framework/zelClasses.h"|(base/ includes framework/: never'
  'base/Bad.h|#include "tests/support/Pool.h"|(tests/ is no library folder)'
  'engine/Bad.h|#include "database/qucDB.h"|(engine/ includes database/: not in its DEPS, it may include engine base framework platform)'
  'labels/Grid.h|#include "ui/Types.h"|labels/ declares no library'
)
mkdir -p "$work/tree/tests/support"
for row in "${cases[@]}"; do
  IFS='|' read -r file line text <<<"$row"
  fresh_tree
  mkdir -p "$work/tree/tests/support"
  plant "$file" '#include <vector>' "  $line"
  expect_failure "$file: $line" "$text"
done

# A graph whose DEPS break a rule, with no include to show it: each fails on the graph alone.
fresh_tree
graph_cases=(
  # folder | the folder its DEPS gain | text the failure names
  'devices|platform|devices/ reaches platform/ through its DEPS, against the rule "devices/** : *"'
  'attendance/protocol|attendance/service|attendance/protocol/ reaches attendance/service/ through its DEPS'
  'engine|ui/qt|engine/ reaches ui/qt/ through its DEPS'
  'platform|base|platform/ reaches base/ through its DEPS, against the rule "platform/** : *"'
)
for row in "${graph_cases[@]}"; do
  IFS='|' read -r folder gained text <<<"$row"
  cp "$layers" "$work/graph.cmake"
  printf 'list(APPEND LAYER_DEPS_%s %s)\n' "$folder" "$gained" >>"$work/graph.cmake"
  expect_failure "DEPS of $folder gain $gained" "$text" "$work/graph.cmake"
done
# Taken transitively: ui/ gaining base/ lets ui/testing reach it through ui/qt.
cp "$layers" "$work/graph.cmake"
printf 'list(APPEND LAYER_DEPS_ui base)\n' >>"$work/graph.cmake"
expect_failure "a rule broken two links away" "ui/testing/ reaches base/ through its DEPS" "$work/graph.cmake"
# A rule naming a folder that declares no library is a fault, not a rule that always holds.
cp "$layers" "$work/graph.cmake"
printf 'list(REMOVE_ITEM LAYER_FOLDERS devices)\n' >>"$work/graph.cmake"
expect_failure "a rule for an undeclared folder" "the rule for devices/**: devices/ declares no library" \
  "$work/graph.cmake"
exit $failures
