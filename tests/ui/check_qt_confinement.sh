#!/usr/bin/env bash
# Qt stays in ui/qt/, checked on what the build really does:
# - headers: ninja's dependency lists (ninja -t deps) name every header each object file was
#   compiled with, however it got there (an include of a Qt-using ui/qt header, a .inc file, a
#   macro include); no object file outside ui/qt/ may have compiled a Qt header;
# - linking: no library outside ui/qt/ links Qt, and only ui/testing/ (the UI test helpers) links
#   ui/qt/ (link lists written at configure time by cmake/QtConfinement.cmake).
# Usage: check_qt_confinement.sh <build dir> <ninja>
set -euo pipefail
build=${1:?build dir}
ninja=${2:?ninja program}
qt_header='/(qt6|qt5)/|/Qt[A-Za-z]+/[^/]+$|/Q[A-Z][A-Za-z]+$'

deps=$("$ninja" -C "$build" -t deps)
objects=$(grep -c '^[^ ]' <<<"$deps" || true)
[ "$objects" -gt 0 ] || { echo "check_qt_confinement: no dependency lists in $build (not built?)" >&2; exit 1; }
# object file -> first Qt header it compiled
with_qt=$(awk -v pattern="$qt_header" '
  /^[^ ]/ { object = $1; sub(/:$/, "", object); next }
  { header = $1; if (header ~ pattern && !(object in seen)) { seen[object] = 1; print object " " header } }
' <<<"$deps")
# The pattern must see Qt in the backend (a broken pattern would pass everything).
if ! grep -q '^ui/qt/' <<<"$with_qt"; then
  echo "check_qt_confinement: no ui/qt object compiled a Qt header: the check sees nothing" >&2
  exit 1
fi
# The one other object allowed Qt: the translation unit of every library's headers together
# (cmake/AllHeaders.cmake), ui/qt's included.
offenders=$(grep -v -e '^ui/qt/' -e '^tests/CMakeFiles/vantrel_all_headers.dir/' <<<"$with_qt" || true)
if [ -n "$offenders" ]; then
  echo "Object files outside ui/qt/ compiled Qt headers (object, first Qt header):" >&2
  echo "$offenders" >&2
  exit 1
fi

lists="$build/link_lists.txt"
[ -s "$lists" ] || { echo "check_qt_confinement: $lists missing (configure the tree)" >&2; exit 1; }
bad=$(awk '
  { folder = $2; sub(/:$/, "", folder); links = $0; sub(/^[^:]*:/, "", links) }
  folder == "ui/qt" { next }
  links ~ /Qt6::|libQt6|Qt5::/ { print $1 " (" folder ") links Qt:" links; next }
  folder != "ui/testing" && links ~ /vantrel_ui_qt/ { print $1 " (" folder ") links ui/qt:" links }
' "$lists")
if [ -n "$bad" ]; then
  echo "Libraries outside ui/qt/ linking Qt:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "check_qt_confinement: $objects object files and $(wc -l <"$lists") libraries checked, Qt only in ui/qt/"
