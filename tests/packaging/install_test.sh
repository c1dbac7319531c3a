#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, checks what lands there,
# and builds a consumer against it both ways a project finds a library:
# find_package(Kestrova CONFIG REQUIRED) and pkg-config. Each consumer writes
# a label.
#   install_test.sh BUILD_TREE CONSUMER_SOURCE LIBDIR VERSION C_COMPILER
set -euo pipefail
build=$1 consumer=$2 libdir=$3 version=$4 cc=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "install test: $*" >&2
  exit 1
}
# Runs a command with its output in a log, shown only when it fails.
quietly() {
  "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "failed: $*"; }
}

quietly cmake --install "$build" --prefix "$prefix"

for file in bin/kestrova share/man/man1/kestrova.1 \
  include/kestrova.h include/kestrova/core/workspace.h include/kestrova/service/encode_service.h \
  "$libdir/libkestrova.so" "$libdir/libkestrova.so.1" "$libdir/libkestrova.so.$version" \
  "$libdir/libkestrova_core.a" "$libdir/libkestrova_render.a" "$libdir/libkestrova_service.a" \
  "$libdir/cmake/Kestrova/KestrovaConfig.cmake" "$libdir/cmake/Kestrova/KestrovaConfigVersion.cmake" \
  "$libdir/pkgconfig/kestrova.pc"; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
[ ! -e "$prefix/include/kestrova/bindings" ] || fail "the bindings' headers are installed"
[ ! -e "$prefix/include/kestrova/files/save_fault.h" ] || fail "the saver's test seam is installed"
[ "$("$prefix/bin/kestrova" --version)" = "kestrova $version" ] || fail "the installed command does not run"

# The shared library is known by its major version and exports the C
# interface only.
library=$prefix/$libdir/libkestrova.so
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libkestrova.so.1 ] || fail "the soname is '$soname'"
others=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sed 's/@.*//' | grep -v -e '^kestrova_' -e '^KESTROVA_1$' || true)
[ -z "$others" ] || fail "libkestrova.so exports more than the C interface: $(echo $others | head -c 300)"

# find_package: the C host through Kestrova::kestrova, the C++ host through
# Kestrova::service.
quietly cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix"
quietly cmake --build "$work/cmake-build"
"$work/cmake-build/label_c" "$work/c.png"
"$work/cmake-build/label_cpp" "$work/cpp.png"
cmp -s "$work/c.png" "$work/cpp.png" || fail "the C and C++ hosts wrote different labels"

# pkg-config: the same C host, compiled by hand.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion kestrova)" = "$version" ] || fail "pkg-config gives another version"
read -r -a flags <<<"$(pkg-config --cflags --libs kestrova)"
quietly "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "$consumer/label.c" -o "$work/label_pc" "${flags[@]}" \
  -Wl,-rpath,"$(pkg-config --variable=libdir kestrova)"
"$work/label_pc" "$work/pc.png"
cmp -s "$work/c.png" "$work/pc.png" || fail "the pkg-config host wrote another label"
echo "install test: find_package and pkg-config hosts built and ran"
