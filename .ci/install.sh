#!/bin/sh
# The install step: `make install` into a staging folder, as a package's
# build does it, from the build of the programs alone (no tests, GoogleTest
# not even looked for). Then every file must be there and nothing else, the
# completions where this system's bash-completion and zsh read them, and the
# programs must run.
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

expected=$(sort <<EOF
$bash_dir/zel
$zsh_file
/usr/bin/unzel
/usr/bin/zel
/usr/share/doc/unzel/LICENSE
/usr/share/doc/unzel/README.md
/usr/share/doc/unzel/THIRD_PARTY_NOTICES.txt
/usr/share/man/man1/unzel.1
/usr/share/man/man1/zel.1
EOF
)
installed=$(cd "$stage" && find . -type f | sed 's/^\.//' | sort)
[ "$installed" = "$expected" ] || fail "installed:
$installed
expected:
$expected"

version=$(sed -n 's/^project(unzel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$("$stage/usr/bin/zel" --version)" = "zel $version" ] || fail "the installed zel does not run"
echo "installed below $stage/usr: $(echo "$installed" | wc -l) files"
