#!/usr/bin/env bash
# Every scene ui-shot lists renders offscreen to a PNG of a sane size (a smoke check of the scenes
# and of the widgets painted into pictures: editors, scroll bars, menus).
set -euo pipefail
uishot=${1:?ui-shot program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scenes=$("$uishot" --list)
[ -n "$scenes" ] || { echo "ui-shot lists no scene" >&2; exit 1; }
for scene in $scenes; do
  # the picture line comes last (a scene may say more before it, e.g. that there is no tray)
  out=$("$uishot" "$scene" "$work/$scene.png" 2>/dev/null | tail -n 1)
  if ! [[ "$out" =~ ^$work/$scene\.png:\ ([0-9]+)x([0-9]+)$ ]]; then
    echo "$scene: unexpected answer '$out'" >&2
    exit 1
  fi
  if [ "${BASH_REMATCH[1]}" -lt 50 ] || [ "${BASH_REMATCH[2]}" -lt 50 ] || [ ! -s "$work/$scene.png" ]; then
    echo "$scene: picture too small or missing ($out)" >&2
    exit 1
  fi
  echo "$out"
done
