#!/bin/sh
# The Windows step: installs the mingw-w64 cross compiler, 64-bit wine and the
# ja_JP.UTF-8 locale (it gives wine the ANSI code page 932) when they are
# missing, then builds unzel.exe and runs its tests under wine.
set -eu
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

missing=""
for package in g++-mingw-w64-x86-64 wine wine64 locales cmake ninja-build g++ libgtest-dev zlib1g-dev \
    libz-mingw-w64-dev libcli11-dev nlohmann-json3-dev; do
    dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done
if [ -n "$missing" ]; then
    apt-get update </dev/null
    # shellcheck disable=SC2086
    apt-get install -y --no-install-recommends $missing </dev/null
fi

if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    if grep -q '^# *ja_JP.UTF-8' /etc/locale.gen; then
        sed -i 's/^# *ja_JP.UTF-8/ja_JP.UTF-8/' /etc/locale.gen
    elif ! grep -q '^ja_JP.UTF-8' /etc/locale.gen; then
        echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
    fi
    locale-gen </dev/null
fi

make test-windows </dev/null
