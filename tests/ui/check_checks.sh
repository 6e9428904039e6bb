#!/usr/bin/env bash
# The UI checks fail on what they are there to find (a check that passes everything checks
# nothing). Usage: check_checks.sh <checks folder> <ui code probe> <ui library archive>
set -euo pipefail
checks=${1:?folder of the checks}
probe=${2:?program with ui code and no UI library}
archive=${3:?ui library archive}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect_failure() {   # <name> <text the output must hold> <command...>
  local name=$1 text=$2
  shift 2
  if "$@" >"$work/out" 2>&1; then
    echo "FAIL: $name passed"
    failures=$((failures + 1))
  elif ! grep -qF -- "$text" "$work/out"; then
    echo "FAIL: $name failed without \"$text\":"
    cat "$work/out"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

# The service check: ui code linked in statically (no Qt library at all) is found by nm.
expect_failure "ui code in the service" "holds code of the window layer" \
  "$checks/check_service_links_no_qt.sh" "$probe" "$archive"

# The confinement check, on dependency lists and link lists of a made-up build.
fake_build() {   # <deps text> <link lists text>
  rm -rf "$work/build"
  mkdir -p "$work/build"
  printf '%s\n' "$1" >"$work/build/deps.txt"
  printf '%s\n' "$2" >"$work/build/link_lists.txt"
  printf '#!/usr/bin/env bash\ncat "%s"\n' "$work/build/deps.txt" >"$work/ninja"
  chmod +x "$work/ninja"
}
qt_object='ui/qt/CMakeFiles/vantrel_ui_qt.dir/QtCanvas.cpp.o: #deps 2, deps mtime 1 (VALID)
    ../ui/qt/QtCanvas.cpp
    /usr/include/x86_64-linux-gnu/qt6/QtGui/qpainter.h'
links='vantrel_ui ui: vantrel_platform
vantrel_ui_qt ui/qt: vantrel_ui Qt6::Widgets'
# An object outside ui/qt that got a Qt header through a ui/qt header or a .inc file.
fake_build "$qt_object
tests/CMakeFiles/tests_ui.dir/test_x.cpp.o: #deps 3, deps mtime 1 (VALID)
    ../tests/ui/test_x.cpp
    ../ui/qt/QtWidgetSet.h
    /usr/include/x86_64-linux-gnu/qt6/QtWidgets/QWidget" "$links"
expect_failure "a Qt header through a ui/qt header" "tests/CMakeFiles/tests_ui.dir/test_x.cpp.o" \
  "$checks/check_qt_confinement.sh" "$work/build" "$work/ninja"
fake_build "$qt_object
ui/CMakeFiles/vantrel_ui.dir/Controls.cpp.o: #deps 3, deps mtime 1 (VALID)
    ../ui/Controls.cpp
    ../ui/Controls.inc
    /usr/include/x86_64-linux-gnu/qt6/QtCore/qobject.h" "$links"
expect_failure "a Qt header through a .inc file" "vantrel_ui.dir/Controls.cpp.o" \
  "$checks/check_qt_confinement.sh" "$work/build" "$work/ninja"
# A library outside ui/qt linking Qt, directly or through ui/qt.
fake_build "$qt_object" "$links
vantrel_base base: vantrel_platform \$<LINK_ONLY:Qt6::Core>"
expect_failure "a library linking Qt" "vantrel_base (base) links Qt" \
  "$checks/check_qt_confinement.sh" "$work/build" "$work/ninja"
fake_build "$qt_object" "$links
vantrel_framework framework: vantrel_base vantrel_ui_qt"
expect_failure "a library linking ui/qt" "vantrel_framework (framework) links ui/qt" \
  "$checks/check_qt_confinement.sh" "$work/build" "$work/ninja"
# No dependency lists at all is a failure, not a pass.
fake_build "" "$links"
expect_failure "no dependency lists" "no dependency lists" \
  "$checks/check_qt_confinement.sh" "$work/build" "$work/ninja"
exit $failures
