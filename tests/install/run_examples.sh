#!/bin/sh
# Installs the build tree's dotpurge into a temporary prefix and builds and
# runs the three examples against that installed tree only, as a user of the
# package would: a C program through pkg-config, a C++ program through the
# CMake package, and a Python ctypes script. With the static archive
# installed, the C program is linked against it as well.
#
#   run_examples.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
here=$2/tests/install
work=$(mktemp -d "${TMPDIR:-/tmp}/dotpurge-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
libdir=$(dirname "$(find "$prefix" -name 'libdotpurge.so.*.*' | head -n 1)")

echo "== exported C names (nm -D)"
for name in DESPECKLE_Init DESPECKLE_RemovePoints GlobalAlloc GlobalLock GlobalUnlock \
            GlobalSize GlobalFree GlobalReAlloc GlobalFlags GlobalHandle; do
    nm -D --defined-only "$libdir/libdotpurge.so" | grep -q " T $name\$" ||
        { echo "libdotpurge.so does not export $name"; exit 1; }
done
echo "ok"

echo "== C, pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
cc -std=c99 -pedantic -Wall -Wextra -Werror "$here/despeckle_example.c" -o "$work/c_example" \
    $(pkg-config --cflags --libs dotpurge) -Wl,-rpath,"$libdir"
"$work/c_example"

if [ -f "$libdir/libdotpurge.a" ]; then
    echo "== C, static archive (pkg-config --static)"
    # shellcheck disable=SC2046
    cc -std=c99 -pedantic -Wall -Wextra -Werror "$here/despeckle_example.c" -o "$work/c_static" \
        $(pkg-config --cflags dotpurge) "$libdir/libdotpurge.a" $(pkg-config --static --libs-only-l dotpurge | sed 's/-ldotpurge//')
    if ldd "$work/c_static" | grep -q dotpurge; then echo "the static example loads libdotpurge"; exit 1; fi
    "$work/c_static"
fi

echo "== C++, CMake package"
cmake -S "$here/cmake_consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release >"$work/consumer.log"
cmake --build "$work/consumer" >>"$work/consumer.log"
"$work/consumer/gray_consumer"

echo "== Python, ctypes"
python3 "$here/despeckle_ctypes.py" "$libdir/libdotpurge.so.1"
