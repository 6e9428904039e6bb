#!/usr/bin/env bash
# Fails when a source file outside ui/qt/ includes a Qt header. Usage: check_qt_headers.sh <source dir>
set -euo pipefail
top=${1:?source folder}
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z0-9_]+(\.h)?|Qt[A-Za-z0-9]+/[^>"]*|q[a-z0-9_]+\.h)[>"]'

# The pattern itself must catch the usual forms (a broken pattern would pass everything).
for sample in '#include <QWidget>' '#include <QtGui/QPainter>' '  #  include "qpainter.h"' '#include <QTest>'; do
  if ! grep -qE "$pattern" <<<"$sample"; then
    echo "check_qt_headers: the pattern misses: $sample" >&2
    exit 1
  fi
done

cd "$top"
files=$(git ls-files --cached --others --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.cc' 2>/dev/null ||
        find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print)
[ -n "$files" ] || { echo "check_qt_headers: no source files found under $top" >&2; exit 1; }
offenders=$(grep -lE "$pattern" $files | grep -v '^ui/qt/' || true)
if [ -n "$offenders" ]; then
  echo "Qt headers included outside ui/qt/:" >&2
  grep -nHE "$pattern" $offenders >&2
  exit 1
fi
echo "check_qt_headers: $(wc -w <<<"$files") files checked, Qt headers only in ui/qt/"
