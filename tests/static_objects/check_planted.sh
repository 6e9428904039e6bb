#!/usr/bin/env bash
# The static-object check finds what it checks: over the planted file it fails, names the planted
# offenders and not the registration header the file includes (allowed).
#   check_planted.sh <source dir> <build dir>
set -uo pipefail
top=$1
here=$(cd "$(dirname "$0")" && pwd)
out=$("$here/check_static_objects.sh" "$top" "$2" "$here/planted/offender.cpp" 2>&1)
rc=$?
echo "$out"
[ $rc = 77 ] && exit 77
fail() { echo "planted check: $1"; exit 1; }
[ $rc = 1 ] || fail "exit $rc, expected 1"
planted=tests/static_objects/planted/offender.cpp
line() { grep -n "planted: $1" "$top/$planted" | cut -d: -f1; }
echo "$out" | grep -q "^$planted:$(line constructor):.*global constructor" || fail "the global constructor was not reported"
echo "$out" | grep -q "^$planted:$(line destructor):.*exit-time destructor" || fail "the global's destructor was not reported"
echo "$out" | grep -q "^$planted:$(line 'function static'):.*exit-time destructor" || fail "the function static was not reported"
echo "$out" | grep -q "Registration.h" && fail "the allowed registration header was reported"
echo "planted check: the three planted offenders found, the allowed header passed"
