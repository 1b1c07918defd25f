#!/bin/sh
# The Windows step: installs what is missing (.ci/setup.sh: the mingw-w64
# cross compiler, 64-bit wine, the ja_JP.UTF-8 locale that gives wine the ANSI
# code page 932), then builds the Windows programs and runs their tests under
# wine.
set -eu
cd "$(dirname "$0")/.."

sh .ci/setup.sh

make test-windows </dev/null
