#!/usr/bin/env bash
# The service links no UI library: neither its own dynamic dependencies (readelf) nor the ones
# they pull in (ldd) name Qt, X or a font library; and no code of the window layer is linked in
# statically: none of the global symbols the ui/ libraries define is defined in the service (nm).
# Usage: check_service_links_no_qt.sh <service> [ui library archive...]
set -euo pipefail
service=${1:?service executable}
shift
needed=$(readelf -d "$service" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
loaded=$(ldd "$service" | awk '{print $1}')
echo "needed: $(echo $needed)"
bad=$(printf '%s\n%s\n' "$needed" "$loaded" | grep -E '^lib(Qt|X|xcb|GL|EGL|fontconfig|freetype|cups)' | sort -u || true)
if [ -n "$bad" ]; then
  echo "FAIL: the service links UI libraries:"
  echo "$bad"
  exit 1
fi
echo "the service links no UI library"

[ $# -gt 0 ] || exit 0
# Strong global definitions only (code T, data D/B/R): inline functions and templates (weak
# symbols) of the headers the layer shares with the rest may be in both.
defined() { nm --defined-only "$@" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' | sort -u; }
ui_symbols=$(defined "$@")
[ -n "$ui_symbols" ] || { echo "FAIL: no symbols read from the ui libraries: $*"; exit 1; }
in_service=$(comm -12 <(echo "$ui_symbols") <(defined "$service") || true)
if [ -n "$in_service" ]; then
  echo "FAIL: the service holds code of the window layer:"
  c++filt <<<"$in_service" | head -20
  exit 1
fi
echo "no symbol of the ui libraries in the service ($(wc -l <<<"$ui_symbols") checked)"
