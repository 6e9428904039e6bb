#!/usr/bin/env bash
# The weak-vtable check finds what it checks: over the planted file it fails and names the planted
# class, and not the anchored one beside it.
#   check_planted.sh <source dir> <build dir>
set -uo pipefail
top=$1
here=$(cd "$(dirname "$0")" && pwd)
out=$("$here/check_weak_vtables.sh" "$top" "$2" "$here/planted/offender.cpp" 2>&1)
rc=$?
echo "$out"
[ $rc = 77 ] && exit 77
fail() { echo "planted check: $1"; exit 1; }
[ $rc = 1 ] || fail "exit $rc, expected 1"
planted=tests/weak_vtables/planted/offender.cpp
line=$(grep -n "planted: weak" "$top/$planted" | cut -d: -f1)
echo "$out" | grep -q "^$planted:$line:.*'TPlantedWeak'.*weak-vtables" || fail "the weak class was not reported"
echo "$out" | grep -q "TPlantedAnchored" && fail "the anchored class was reported"
echo "$out" | grep -q "could not compile\|failed on" && fail "the planted file did not compile"
echo "planted check: the weak class found, the anchored one passed"
