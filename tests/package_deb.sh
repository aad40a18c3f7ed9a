#!/bin/sh
# SPDX-License-Identifier: MIT
# Unpacks a Debian package with dpkg -x into a temporary root and runs the
# programs from there; with CPACK and BUILD_DIR, builds the package of that
# build tree first.
#   package_deb.sh VERSION DEB
#   package_deb.sh VERSION CPACK BUILD_DIR
set -eu
version=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ $# -eq 3 ]; then
  "$2" --config "$3/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; exit 1; }
  deb=$(ls "$tmp"/out/*.deb)
else
  deb=$2
fi
echo "package: ${deb##*/}"
dpkg-deb -c "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case $depends in *libc6*) ;; *) echo "no libc6 in Depends"; exit 1 ;; esac
dpkg -x "$deb" "$tmp/root"
for prog in protocol-editor level-editor; do
  test -f "$tmp/root/usr/share/man/man1/$prog.1" || { echo "no man page for $prog"; exit 1; }
  # In an empty directory: --version touches no file.
  mkdir "$tmp/empty-$prog"
  out=$(cd "$tmp/empty-$prog" && "$tmp/root/usr/bin/$prog" --version </dev/null)
  echo "$out"
  test "$out" = "$prog (vantrel-console-tools) $version" || { echo "unexpected --version output"; exit 1; }
  test -z "$(ls -A "$tmp/empty-$prog")" || { echo "$prog --version created files"; exit 1; }
done
