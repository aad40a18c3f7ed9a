#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every test binary of a build directly (not through ctest, which gives
# each test a process of its own), whole and shuffled twice, so that a test
# that leans on state an earlier test left behind, or one that hangs, fails.
#   sh tests/isolation.sh build/asan [JOBS]
set -u
build=${1:?usage: isolation.sh BUILD_DIR [JOBS]}
jobs=${2:-$(nproc)}
logs=$build/isolation
rm -rf "$logs" && mkdir -p "$logs"
ls "$build"/tests/*_test | xargs -P "$jobs" -I{} sh -c '
  t=$1 logs=$2 name=${1##*/}
  if timeout 900 "$t" --gtest_shuffle --gtest_repeat=2 --gtest_brief=1 >"$logs/$name.log" 2>&1; then
    echo "passed  $name"
  else
    echo "FAILED  $name (status $?, log $logs/$name.log)"; tail -n 30 "$logs/$name.log"; touch "$logs/failed"
  fi' sh {} "$logs"
if [ -e "$logs/failed" ]; then
  echo "isolation: some test binaries failed when run directly and shuffled"
  exit 1
fi
echo "isolation: every test binary passed run directly, shuffled, twice"
