#!/bin/sh
# Installs what a step needs on a Debian machine, when missing:
#   sample    building and running unzel (make sample)
#   programs  also zel, for installing both (make install)
#   test      also every native test (make test), the Python module's among
#             them (Debian's python3 with pytest and venv)
#   fuzz      also clang and its libFuzzer runtime (make fuzz)
#   all       also the benchmarks' peers, the manual page check and the
#             Windows build with wine (the default; CI)
# and, for "all", the ja_JP.UTF-8 locale. Without root it only names what is
# missing and fails. Safe to run again.
set -eu
profile=${1:-all}

sample="cmake ninja-build make g++"
programs="$sample zlib1g-dev libdeflate-dev libcli11-dev nlohmann-json3-dev libssl-dev"
test="$programs libgtest-dev libgmock-dev locales strace zsh bash-completion python3-pytest python3-venv"
fuzz="$test clang libclang-rt-14-dev"
all="$fuzz libbenchmark-dev groff
g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 zip unzip p7zip-full pigz"
case "$profile" in
    sample) packages=$sample ;;
    programs) packages=$programs ;;
    test) packages=$test ;;
    fuzz) packages=$fuzz ;;
    all) packages=$all ;;
    *) echo "setup.sh: unknown step '$profile' (sample, programs, test, fuzz or all)" >&2; exit 2 ;;
esac

# Only Debian's package tools can tell what is missing; elsewhere CMake
# reports it.
command -v dpkg-query >/dev/null 2>&1 || exit 0

missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $package"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "missing packages:$missing (sudo apt-get install$missing)" >&2
        exit 1
    fi
    echo "== installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing </dev/null
fi

# ja_JP.UTF-8 gives wine the ANSI code page 932. The tests make it, and the
# Shift-JIS locale that shows the double-byte path rule natively, under the
# build folder when the system lacks them; in CI they fail if they cannot.
if [ "$profile" = all ] && ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    grep -q '^ja_JP.UTF-8' /etc/locale.gen 2>/dev/null || echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen </dev/null
fi
