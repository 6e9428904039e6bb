# The preamble of the tests on a real X server (Xvfb), sourced by tests/ui/xvfb_*.sh (bash, set -e).

# xvfb_require <what goes unchecked> <tool>...: exit 77 (a skip, with the reason) when a tool is missing.
xvfb_require() {
  local what=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed (scripts/setup installs it); $what"
      exit 77
    fi
  done
}

# xvfb_workdir: a temporary folder in $work, removed when the script exits.
xvfb_workdir() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# xvfb_check <server options> <check script> <arguments>...: the check script under xvfb-run on a
# free display with one 1024x768x24 screen and the options, away from any Wayland display or
# session bus of the caller; the script's status.
xvfb_check() {
  local options=$1
  shift
  chmod +x "$1"
  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  xvfb-run -a -s "-screen 0 1024x768x24 $options" "$@"
}
