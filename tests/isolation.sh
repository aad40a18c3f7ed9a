#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every test binary of a build directly (not through ctest, which gives
# each test a process of its own), whole and shuffled twice, so that a test
# that leans on state an earlier test left behind, or one that hangs, fails.
#   sh tests/isolation.sh build/asan [JOBS]
# The binaries whose tests keep a core busy (those tests/CMakeLists.txt gives
# a "cpus" slot) run JOBS at once; the others, whose tests mostly wait on
# tmux and the programs they drive, one at a time beside them.
set -u
build=${1:?usage: isolation.sh BUILD_DIR [JOBS]}
jobs=${2:-$(nproc)}
logs=$build/isolation
rm -rf "$logs" && mkdir -p "$logs"
# The busy binaries, as ctest lists them; every binary when it cannot tell.
(cd "$build" && ctest --show-only=json-v1) 2>/dev/null | python3 -c '
import json, os, sys
busy = set()
for t in json.load(sys.stdin)["tests"]:
    if any(p["name"] == "RESOURCE_GROUPS" for p in t.get("properties", [])) and t.get("command"):
        busy.add(os.path.basename(t["command"][0]))
print("\n".join(sorted(busy)))' >"$logs/busy" 2>/dev/null || rm -f "$logs/busy"
: >"$logs/busy.list"
: >"$logs/waiting.list"
for t in "$build"/tests/*_test; do
  if [ ! -s "$logs/busy" ] || grep -qx "${t##*/}" "$logs/busy"; then
    echo "$t" >>"$logs/busy.list"
  else
    echo "$t" >>"$logs/waiting.list"
  fi
done
run() { # list parallel
  xargs -P "$2" -I{} sh -c '
    t=$1 logs=$2 name=${1##*/}
    if timeout 900 "$t" --gtest_shuffle --gtest_repeat=2 --gtest_brief=1 >"$logs/$name.log" 2>&1; then
      echo "passed  $name"
    else
      echo "FAILED  $name (status $?, log $logs/$name.log)"; tail -n 30 "$logs/$name.log"; touch "$logs/failed"
    fi' sh {} "$logs" <"$1"
}
run "$logs/waiting.list" 1 &
run "$logs/busy.list" "$jobs"
wait
if [ -e "$logs/failed" ]; then
  echo "isolation: some test binaries failed when run directly and shuffled"
  exit 1
fi
echo "isolation: every test binary passed run directly, shuffled, twice"
