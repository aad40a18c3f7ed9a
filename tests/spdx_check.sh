#!/bin/sh
# SPDX-License-Identifier: MIT
# Every source file of the tree starts with the licence's SPDX line (the
# second line after a #! line): C++ sources and headers, Python and shell
# scripts, CMakeLists.txt, Makefiles and any other file that starts with
# #!. Build trees (a CMakeCache.txt), .git and the test data are skipped.
#   spdx_check.sh SOURCE_DIR
set -eu
src=$1
list=$(mktemp)
trap 'rm -f "$list"' EXIT
find "$src" \( -name .git -o -path "$src/tests/golden" -o -path "$src/tests/fuzz/corpus" \
  -o \( -type d -exec test -e '{}/CMakeCache.txt' \; \) \) -prune -o -type f -print >"$list"
checked=0 status=0
while IFS= read -r f; do
  first=$(head -n 1 "$f")
  case $f in
    *.cpp | *.h) want='// SPDX-License-Identifier: MIT' ;;
    *.py | *.sh | */CMakeLists.txt | */Makefile) want='# SPDX-License-Identifier: MIT' ;;
    *) case $first in '#!'*) want='# SPDX-License-Identifier: MIT' ;; *) continue ;; esac ;;
  esac
  case $first in '#!'*) line=$(sed -n 2p "$f") ;; *) line=$first ;; esac
  checked=$((checked + 1))
  if [ "$line" != "$want" ]; then
    echo "${f#"$src"/}: does not start with \"$want\""
    status=1
  fi
done <"$list"
echo "$checked source files checked"
[ "$checked" -gt 0 ] || { echo "no source file found under $src"; exit 1; }
exit $status
