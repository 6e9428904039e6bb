#!/usr/bin/env bash
# Driver (not Google Benchmark): VantrelTray idle and polling on Xvfb with trayer, the Vantrel
# program (one row, nothing new) and the fake service manager on a private bus, as the tray runs
# all day: its memory (VmRSS and PSS from /proc) 60 s after the start and again after POLLS more
# polls (2 s each), and the CPU time (user + system) of those polls, per poll and as a share of one
# core. Floor, in the same run: bench_tray_client's CPU time per ReadLastAttcClient call alone.
#   bench_tray_idle.sh <VantrelTray> <Vantrel> <libzkfp.so> <resource> <fixtures> <fake_systemd.py>
#                      <datacmd> <bench_tray_client> [POLLS (300)]
set -euo pipefail
[ $# -ge 8 ] || { echo "usage: see the header of $0"; exit 2; }
. "$(dirname "$0")/../tests/support/xvfb.sh"
xvfb_require "no figures" xvfb-run Xvfb xauth trayer dbus-daemon python3
xvfb_workdir
args=()
for arg in "${@:1:8}"; do args+=("$(realpath "$arg")"); done
cat >"$work/run.sh" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
tray=$1 vantrel=$2 reader=$3 resource=$4 fixtures=$5 fake=$6 datacmd=$7 client=$8 polls=$9 work=${10}
pids=()
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; wait "$p" 2>/dev/null; done' EXIT
mkdir -p "$work/resource" "$work/reader/queue" "$work/run"; chmod 700 "$work/run"
cp "$resource/wyn.zlq" "$work/resource/"
echo "loaded active running" >"$work/state"
dbus-daemon --session --print-address --nofork --address="unix:path=$work/bus" >"$work/bus.out" 2>/dev/null &
pids+=($!); sleep 1
export DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$work/bus.out")
/usr/bin/python3 "$fake" "$work/state" >"$work/fake.out" 2>/dev/null & pids+=($!)
VANTREL_ZKFP_SIM="$work/reader" LOGS_DIRECTORY="$work/logs" "$vantrel" --port 0 --bind 127.0.0.1 \
  --data "$work/data" --resource "$work/resource" --reader "$reader" >"$work/service.out" 2>/dev/null &
pids+=($!); sleep 2
port=$(sed -n 's/^port \([0-9][0-9]*\)$/\1/p' "$work/service.out")
"$datacmd" --port "$port" --krn "$fixtures/attendance/sync-ali.krn" Sync >/dev/null
printf 'e2e-template-of-person-7' >"$work/reader/queue/0001"; sleep 3
trayer --edge top --align right --widthtype pixel --width 200 --height 32 --SetDockType false \
  --SetPartialStrut false >/dev/null 2>&1 & pids+=($!)
sleep 1
XDG_RUNTIME_DIR="$work/run" LOGS_DIRECTORY="$work/tray-logs" "$tray" --port "$port" >/dev/null 2>&1 &
tp=$!; pids+=("$tp")
cpu() { awk '{print $14 + $15}' "/proc/$tp/stat"; }
memory() {
  echo "VmRSS $(awk '/^VmRSS/ {print $2}' "/proc/$tp/status") kB, PSS $(awk '/^Pss:/ {print $2}' "/proc/$tp/smaps_rollup") kB"
}
sleep 60
echo "after 60 s: $(memory)"
c0=$(cpu); t0=$(date +%s%N)
sleep $((polls * 2))
c1=$(cpu); t1=$(date +%s%N)
echo "after $polls more polls: $(memory)"
hz=$(getconf CLK_TCK)
awk -v c=$((c1 - c0)) -v hz="$hz" -v ns=$((t1 - t0)) -v n="$polls" 'BEGIN {
  ms = c * 1000 / hz; printf "CPU: %.0f ms over %.0f s, %.3f ms per poll, %.4f %% of one core\n", ms, ns / 1e9, ms / n, 100 * ms / (ns / 1e6) }'
VANTREL_PROGRAM="$vantrel" VANTREL_ZKFP_PATH="$reader" "$client" 200 1 2>/dev/null | grep -i 'cpu\|client\|floor' | head -6
INNER
xvfb_check "-nolisten tcp" "$work/run.sh" "${args[@]}" "${9:-300}" "$work"
