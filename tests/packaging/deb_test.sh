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
  ./usr/lib/python3/dist-packages/kestrova.py ./usr/share/bash-completion/completions/kestrova \
  ./usr/lib/systemd/system/kestrova.service ./etc/default/kestrova; do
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

conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)
[ "$conffiles" = /etc/default/kestrova ] || fail "the settings file is not the one conffile: $conffiles"

# The service unit, as systemd reads it from the unpacked package: verified
# (the command it starts and its man page found there) and as hardened as
# it says: a dynamic user, no privileges, nothing writable.
root=$work/root
dpkg-deb -x "$deb" "$root"
mkdir -p "$root/usr/lib/systemd/system"
cp -rn /lib/systemd/system/. "$root/usr/lib/systemd/system/"
unit=/usr/lib/systemd/system/kestrova.service
MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" "$unit" >"$work/verify" 2>&1 ||
  { cat "$work/verify" >&2; fail "systemd-analyze verify refused the unit"; }
for setting in DynamicUser=yes NoNewPrivileges=yes CapabilityBoundingSet= ProtectSystem=strict \
  Restart=on-failure EnvironmentFile=-/etc/default/kestrova 'ExecStart=/usr/bin/kestrova serve --listen ${KESTROVA_LISTEN} $KESTROVA_OPTIONS'; do
  grep -qxF "$setting" "$root$unit" || fail "the unit lacks $setting"
done
security=$(systemd-analyze security --offline=yes --root="$root" --threshold=25 "$unit" 2>&1) ||
  fail "the unit's exposure is above 2.5: $(tail -n 1 <<<"$security")"
grep -qx 'KESTROVA_LISTEN=127.0.0.1:8080' "$root/etc/default/kestrova" || fail "the settings file does not listen on 127.0.0.1:8080"

pc=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/$libdir/pkgconfig/kestrova.pc")
grep -qx 'prefix=/usr' <<<"$pc" || fail "kestrova.pc does not name the prefix /usr: $pc"
echo "deb test: $(basename "$deb"), Depends: $depends; the unit: $(tail -n 1 <<<"$security")"
