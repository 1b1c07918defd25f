#!/bin/sh
# Installs what the build, the tests and the Windows build need on a Debian
# machine, when missing, and the locales they run in. Shared by .ci/run and
# .ci/windows.sh; safe to run again.
set -eu
export DEBIAN_FRONTEND=noninteractive

packages="cmake ninja-build make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
libbenchmark-dev zlib1g-dev libdeflate-dev libcli11-dev nlohmann-json3-dev locales groff
g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 zip"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $package"
done
if [ -n "$missing" ]; then
    echo "== installing:$missing"
    apt-get update -qq </dev/null
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing </dev/null
fi

# ja_JP.UTF-8 gives wine the ANSI code page 932. The tests make it, and the
# Shift-JIS locale that shows the double-byte path rule natively, under the
# build folder when the system lacks them; in CI they fail if they cannot.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    grep -q '^ja_JP.UTF-8' /etc/locale.gen 2>/dev/null || echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen </dev/null
fi
