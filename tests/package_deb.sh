#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks a Debian package of the programs: its version, what it holds, its
# dependencies and dynamic section, and that the programs unpacked with
# dpkg -x answer --version. With --build, builds the package first from the
# source tree (make deb, without the tests) in a temporary directory. With
# a SOURCE_DIR that has completions/vantrel-dat, the package must hold it.
#   package_deb.sh VERSION DEB [SOURCE_DIR]
#   package_deb.sh VERSION --build SOURCE_DIR
set -eu
version=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*"; exit 1; }
if [ "$2" = --build ]; then
  DEB_BUILD_OPTIONS="nocheck parallel=4" make -C "$3" deb DEB_DIR="$tmp/deb" DEB_FLAGS=-Pnocheck JOBS=4 \
    >"$tmp/build.log" 2>&1 || { tail -50 "$tmp/build.log"; fail "the package did not build"; }
  deb=$(ls "$tmp"/deb/vantrel-console-tools_*.deb)
  src=$3
else
  deb=$2
  src=${3:-}
fi
echo "package: ${deb##*/}"
test "$(dpkg-deb -f "$deb" Version)" = "$version" ||
  fail "package version $(dpkg-deb -f "$deb" Version), project version $version (debian/changelog and CMakeLists.txt differ)"
dpkg-deb -c "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case $depends in *libc6*) ;; *) fail "no libc6 in Depends" ;; esac
case $depends in *libstdc++6*) ;; *) fail "no libstdc++6 in Depends: the C++ runtime is linked in" ;; esac
dpkg -x "$deb" "$tmp/root"
doc=$tmp/root/usr/share/doc/vantrel-console-tools
test -f "$doc/copyright" || fail "no copyright file"
test -f "$doc/README.md.gz" || test -f "$doc/README.md" || fail "no README"
if [ -n "$src" ]; then
  for page in "$src"/docs/*.md; do
    name=${page##*/}
    test -f "$doc/docs/$name.gz" || test -f "$doc/docs/$name" || fail "docs/$name is not in the package"
  done
fi
if [ -n "$src" ] && [ -f "$src/completions/vantrel-dat" ]; then
  cmp "$src/completions/vantrel-dat" "$tmp/root/usr/share/bash-completion/completions/vantrel-dat" ||
    fail "the bash completion of vantrel-dat is not in the package"
fi
for prog in protocol-editor level-editor vantrel-dat vantrel-make-board; do
  bin=$tmp/root/usr/bin/$prog
  test -f "$tmp/root/usr/share/man/man1/$prog.1.gz" || fail "no compressed man page for $prog"
  dynamic=$(readelf -d "$bin")
  echo "$dynamic" | grep -q 'NEEDED.*\[libstdc++\.so\.6\]' || fail "$prog: libstdc++.so.6 is not NEEDED"
  echo "$dynamic" | grep -q 'BIND_NOW' || fail "$prog: no BIND_NOW"
  if readelf -S "$bin" | grep -q '\.debug_info'; then fail "$prog: not stripped"; fi
  # In an empty directory: --version touches no file.
  mkdir "$tmp/empty-$prog"
  out=$(cd "$tmp/empty-$prog" && "$bin" --version </dev/null)
  echo "$out"
  case $out in "$prog "*"$version") ;; *) fail "unexpected --version output" ;; esac
  test -z "$(ls -A "$tmp/empty-$prog")" || fail "$prog --version created files"
done
