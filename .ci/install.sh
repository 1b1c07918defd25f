#!/bin/sh
# The install step: `make install` into a staging folder, as a package's
# build does it, from the build of the programs alone (no tests, GoogleTest
# not even looked for). Then every file must be there and nothing else, the
# completions where this system's bash-completion and zsh read them, the
# programs must run, and examples/zel_cat.c must build against the staged
# library, through pkg-config and through find_package(zel), and run.
set -eu
cd "$(dirname "$0")/.."

stage=$PWD/build/install-check
rm -rf "$stage"
make install DESTDIR="$stage" PREFIX=/usr </dev/null

fail() {
    echo "install check: $*" >&2
    exit 1
}
[ ! -e build/programs/tests ] || fail "the programs' build has built the tests"

# The folders that the shells read, as this system's shells name them.
bash_dir=/usr/share/bash-completion/completions
if pkg-config --exists bash-completion 2>/dev/null; then
    bash_dir=$(pkg-config --variable=completionsdir bash-completion)
fi
zsh_file=$(cd "$stage" && find . -name _zel | sed 's/^\.//')
[ -n "$zsh_file" ] || fail "_zel was not installed"
if command -v zsh >/dev/null 2>&1; then
    zsh -fc 'print -rl -- $fpath' | grep -qxF "${zsh_file%/_zel}" ||
        fail "$zsh_file is in no folder of zsh's \$fpath"
fi

# The library's folder, as GNUInstallDirs named it (lib/x86_64-linux-gnu
# on Debian).
libdir=/usr/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' build/programs/CMakeCache.txt)
lib_version=$(sed -n 's/^#define ZEL_VERSION "\(.*\)"/\1/p' libzel/zel.h)

expected=$(sort <<EOF
$bash_dir/zel
$libdir/cmake/zel/zelConfig.cmake
$libdir/cmake/zel/zelConfigVersion.cmake
$libdir/cmake/zel/zelTargets-release.cmake
$libdir/cmake/zel/zelTargets.cmake
$libdir/libzel.a
$libdir/libzel.so
$libdir/libzel.so.0
$libdir/libzel.so.$lib_version
$libdir/pkgconfig/zel.pc
$zsh_file
/usr/bin/unzel
/usr/bin/zel
/usr/include/zel.h
/usr/share/doc/unzel/LICENSE
/usr/share/doc/unzel/README.md
/usr/share/doc/unzel/THIRD_PARTY_NOTICES.txt
/usr/share/man/man1/unzel.1
/usr/share/man/man1/zel.1
/usr/share/man/man3/zel.3
EOF
)
installed=$(cd "$stage" && find . \( -type f -o -type l \) | sed 's/^\.//' | sort)
[ "$installed" = "$expected" ] || fail "installed:
$installed
expected:
$expected"

version=$(sed -n 's/^project(unzel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$("$stage/usr/bin/zel" --version)" = "zel $version" ] || fail "the installed zel does not run"
[ "$(readlink "$stage$libdir/libzel.so")" = libzel.so.0 ] || fail "libzel.so does not lead to libzel.so.0"
[ "$(readlink "$stage$libdir/libzel.so.0")" = "libzel.so.$lib_version" ] ||
    fail "libzel.so.0 does not lead to libzel.so.$lib_version"
objdump -p "$stage$libdir/libzel.so.$lib_version" | grep -q 'SONAME *libzel\.so\.0$' || fail "libzel's soname is not libzel.so.0"

# The example, built as a user builds it against the staged files.
work=$PWD/build/install-check-example
rm -rf "$work"
mkdir -p "$work"
flags=$(PKG_CONFIG_SYSROOT_DIR=$stage PKG_CONFIG_PATH=$stage$libdir/pkgconfig pkg-config --cflags --libs zel) ||
    fail "pkg-config finds no zel in the stage"
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror -o "$work/zel_cat" examples/zel_cat.c $flags
LD_LIBRARY_PATH=$stage$libdir "$work/zel_cat" examples/sample.zel words.txt | cmp - examples/sample-files/words.txt ||
    fail "zel_cat built with pkg-config does not give the entry's bytes"
# find_package(zel), with the shared library and with the static one.
cat >"$work/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(zel_cat LANGUAGES C)
find_package(zel $lib_version REQUIRED)
add_executable(zel_cat $PWD/examples/zel_cat.c)
target_link_libraries(zel_cat PRIVATE zel::zel)
add_executable(zel_cat_static $PWD/examples/zel_cat.c)
target_link_libraries(zel_cat_static PRIVATE zel::zel_static)
EOF
{ cmake -S "$work" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$stage/usr" && cmake --build "$work/build"; } \
    >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "find_package(zel) does not build zel_cat"; }
for program in zel_cat zel_cat_static; do
    LD_LIBRARY_PATH=$stage$libdir "$work/build/$program" examples/sample.zel words.txt |
        cmp - examples/sample-files/words.txt || fail "$program does not give the entry's bytes"
done
if ldd "$work/build/zel_cat_static" | grep -q libzel; then fail "zel_cat_static needs libzel.so"; fi
echo "installed below $stage/usr: $(echo "$installed" | wc -l) files; zel_cat built against them"
