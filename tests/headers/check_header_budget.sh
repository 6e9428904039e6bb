#!/usr/bin/env bash
# What each public header of the libraries pulls in, against the budget in header_budget.txt:
#   check_header_budget.sh <source dir> <build dir> [--update | --listed]
#
# Every .h of the library folders (the list cmake/AllHeaders.cmake compiles) is preprocessed alone
# with the compiler, include paths and standard of the target vantrel_all_headers, -M
# only: no code is compiled. From the dependency list it counts the headers of ours the header
# pulls in (itself not counted) and names the heavy system headers among them. The heavy ones are
# those the budget file's "heavy:" lines list: a standard header by its name (<regex>), a library
# by its folder or file (qt6/, sqlite3.h), matched against the path's end.
#
# Fails when a header pulls in more of ours than its budget, a heavy header its line does not
# name, or has no line at all (a new header gets one in the commit that adds it). A header below
# its budget is reported, not failed. --update writes the budget file from what the compiler says;
# --listed checks only the headers the budget file lists (the check's own test). The budget file is
# tests/headers/header_budget.txt, or $VANTREL_HEADER_BUDGET.
set -euo pipefail
src=${1:?source dir}
build=${2:?build dir}
mode=${3:-check}
budget=${VANTREL_HEADER_BUDGET:-$src/tests/headers/header_budget.txt}
jobs=${VANTREL_HEADER_JOBS:-2}

# The compiler, include paths and standard of the all-headers unit's compile line.
cmd=$(grep -m1 '"command": .*all_headers\.cpp\.o' "$build/compile_commands.json" || true)
if [[ -z $cmd ]]; then
  echo "no compile line of all_headers.cpp in $build/compile_commands.json" >&2
  exit 2
fi
read -ra words <<<"${cmd#*\"command\": \"}"
line=${words[0]}
for ((i = 1; i < ${#words[@]}; i++)); do
  case ${words[i]} in
    -I*|-std=*) line+=" ${words[i]}" ;;
    -isystem) line+=" -isystem ${words[i+1]}"; i=$((i + 1)) ;;
  esac
done

mapfile -t heavy < <(sed -n 's/^heavy://p' "$budget" | tr ' ' '\n' | sed '/^$/d')
cd "$src"
if [[ $mode == --listed ]]; then
  mapfile -t headers < <(awk '!/^#/ && !/^heavy:/ && NF {print $1}' "$budget")
else
  mapfile -t headers < <(find platform ui base framework database schema engine attendance controls tray \
                        barcodes reports labels devices -name '*.h' 2>/dev/null | LC_ALL=C sort)
fi

# One header: "<header> <headers of ours> <heavy ones or ->", or "<header> ERROR".
scan() {
  eval "$line -x c++ -M -MT x $src/$1" 2>/dev/null | awk -v h="$1" -v src="$src/" -v heavy="$HEAVY" '
    { gsub(/\\/, ""); for (i = 1; i <= NF; i++) if ($i != "x:") deps[++n] = $i }
    END {
      if (!n) { print h, "ERROR"; exit }
      ours = 0
      for (i = 1; i <= n; i++) if (index(deps[i], src) == 1) ours++
      k = split(heavy, w, " "); out = ""
      for (j = 1; j <= k; j++) {
        found = 0
        for (i = 1; i <= n && !found; i++) {
          if (w[j] ~ /^</) { name = substr(w[j], 2, length(w[j]) - 2); found = deps[i] ~ ("/c[+][+]/[0-9]+/" name "$") }
          else found = index(deps[i], "/" w[j]) > 0
        }
        if (found) out = out " " w[j]
      }
      print h, ours - 1, (out == "" ? "-" : substr(out, 2))
    }'
}
export -f scan
export line src
export HEAVY="${heavy[*]}"
result=$(printf '%s\n' "${headers[@]}" | xargs -P "$jobs" -I{} bash -c 'scan "$1"' _ {} | LC_ALL=C sort)

if [[ $mode == --update ]]; then
  { sed -n '/^#/p;/^heavy:/p' "$budget"; echo; awk '{printf "%-48s %3s", $1, $2; for (i=3;i<=NF;i++) printf " %s", $i; print ""}' <<<"$result"; } > "$budget.new"
  mv "$budget.new" "$budget"
  echo "wrote $budget"
  exit 0
fi

faults=0
while read -r h n rest; do
  if [[ $n == ERROR ]]; then echo "FAIL $h: does not preprocess alone"; faults=$((faults+1)); continue; fi
  entry=$(awk -v h="$h" '$1 == h' "$budget")
  if [[ -z $entry ]]; then
    echo "FAIL $h: no line in the budget ($n of ours, heavy: $rest)"; faults=$((faults+1)); continue
  fi
  read -r _ allowed allowedHeavy <<<"$entry"
  if (( n > allowed )); then echo "FAIL $h: $n of our headers, budget $allowed"; faults=$((faults+1))
  elif (( n < allowed )); then echo "note $h: $n of our headers, budget $allowed (may be lowered)"; fi
  for w in $rest; do
    [[ $w == - ]] && continue
    [[ " $allowedHeavy " == *" $w "* ]] || { echo "FAIL $h: pulls in $w, not in its budget"; faults=$((faults+1)); }
  done
done <<<"$result"
awk '!/^#/ && !/^heavy:/ && NF {print $1}' "$budget" | while read -r h; do
  [[ -f $src/$h ]] || echo "note $h: in the budget but no longer a header"
done
echo "$(wc -l <<<"$result") headers checked, $faults over budget"
(( faults == 0 ))
