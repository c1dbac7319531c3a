#!/usr/bin/env bash
# Builds the Debian package from the build tree with CPack and checks it: the
# library, headers, command, man page and package files at their places under
# /usr, the dependencies that dpkg-shlibdeps found, and a kestrova.pc whose
# prefix is /usr.
#   deb_test.sh BUILD_TREE LIBDIR VERSION
set -euo pipefail
build=$1 libdir=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "deb test: $*" >&2
  exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "cpack failed"; }
deb=$work/kestrova_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work")"

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in ./usr/bin/kestrova ./usr/share/man/man1/kestrova.1 \
  ./usr/include/kestrova.h ./usr/include/kestrova/service/label.h \
  "./usr/$libdir/libkestrova.so" "./usr/$libdir/libkestrova.so.1" "./usr/$libdir/libkestrova.so.$version" \
  "./usr/$libdir/libkestrova_core.a" "./usr/$libdir/libkestrova_render.a" "./usr/$libdir/libkestrova_service.a" \
  "./usr/$libdir/cmake/Kestrova/KestrovaConfig.cmake" "./usr/$libdir/cmake/Kestrova/KestrovaTargets.cmake" \
  "./usr/$libdir/pkgconfig/kestrova.pc" ./usr/share/doc/kestrova/examples/kestrova.py \
  ./usr/lib/python3/dist-packages/kestrova.py ./usr/share/bash-completion/completions/kestrova; do
  grep -qxF "$path" <<<"$contents" || fail "$path is not in the package"
done

[ "$(dpkg-deb -f "$deb" Package)" = kestrova ] || fail "the package is not named kestrova"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
grep -q 'bash-completion' <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "Recommends lacks bash-completion"
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libstdc++6 libpng16-16 libfreetype6 libfontconfig1; do
  grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package: $depends"
done
# Listed first: grep -q leaving early would fail the pipe under pipefail.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
grep -qx './shlibs' <<<"$control" || fail "no shlibs file for libkestrova.so.1"

pc=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/$libdir/pkgconfig/kestrova.pc")
grep -qx 'prefix=/usr' <<<"$pc" || fail "kestrova.pc does not name the prefix /usr: $pc"
echo "deb test: $(basename "$deb"), Depends: $depends"
