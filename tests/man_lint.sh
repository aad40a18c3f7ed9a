#!/bin/sh
# SPDX-License-Identifier: MIT
# The man pages: mandoc -T lint prints nothing for them, and each .TH line
# carries the project's version (as its source field's last word).
#   man_lint.sh MANDOC VERSION PAGE...
mandoc=$1 version=$2
shift 2
status=0
out=$("$mandoc" -T lint "$@" 2>&1) || status=1
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  status=1
fi
for page in "$@"; do
  if ! grep -q "^\.TH .* \"[^\"]* $version\" " "$page"; then
    echo "$page: the .TH line does not name version $version"
    status=1
  fi
done
exit $status
