#!/usr/bin/env bash
# The service links no UI library: neither its own dynamic dependencies (readelf) nor the ones
# they pull in (ldd) name Qt, X or a font library.
set -euo pipefail
service=${1:?service executable}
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
