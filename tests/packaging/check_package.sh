#!/usr/bin/env bash
# The Debian package of the service, built by CPack from the build tree and read with dpkg-deb:
# its name, its exact file list (no simulated reader), its control fields, and maintainer scripts
# that make the user through systemd-sysusers and enable or start nothing.
# usage: check_package.sh <build-dir>     (exit 77: dpkg-deb or cpack missing)
set -euo pipefail
build=$1
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fail "cpack"; }
shopt -s nullglob
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package, got: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "vantrel_${version}_amd64.deb" ] || fail "package file name $(basename "$deb")"

listing=$(dpkg-deb -c "$deb")
files=$(printf '%s\n' "$listing" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected=$(printf '%s\n' ./usr/lib/systemd/system/VantrelService.service ./usr/lib/sysusers.d/vantrel.conf \
  ./usr/lib/tmpfiles.d/vantrel.conf ./usr/lib/vantrel/Vantrel ./usr/share/vantrel/resource/wyn.zlq | sort)
[ "$files" = "$expected" ] || fail "file list:"$'\n'"$files"
grep -q '^-rwxr-xr-x .* ./usr/lib/vantrel/Vantrel$' <<<"$listing" || fail "the program is not executable"

control=$(dpkg-deb -f "$deb")
field() { printf '%s\n' "$control" | sed -n "s/^$1: //p"; }
[ "$(field Package)" = vantrel ] || fail "Package $(field Package)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
for dep in libc6 libstdc++6 zlib1g libicu72 libssl3 libsqlite3-0 "systemd | systemd-standalone-sysusers"; do
  grep -qF "$dep" <<<"$(field Depends)" || fail "Depends lacks $dep: $(field Depends)"
done

dpkg-deb -e "$deb" "$out/control"
for script in postinst prerm postrm; do
  [ -x "$out/control/$script" ] || fail "$script missing or not executable"
  sh -n "$out/control/$script" || fail "$script does not parse"
done
grep -q 'systemd-sysusers /usr/lib/sysusers.d/vantrel.conf' "$out/control/postinst" || fail "postinst makes no user"
if grep -Eq 'systemctl +(enable|start|restart)|deb-systemd-helper +enable' "$out/control"/post* "$out/control"/prerm; then
  fail "a maintainer script enables or starts the service"
fi
echo "ok: $(basename "$deb")"
