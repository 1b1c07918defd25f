#!/bin/sh
# Builds the libFuzzer targets (preset fuzz) and runs each for a bounded time
# on a scratch copy of its seed corpus. Exits nonzero on any finding; the
# reproducers are kept in build/fuzz/findings.
set -eu

cd "$(dirname "$0")/.."
root=$(pwd)

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang++ not found (needs clang and libclang-rt-14-dev)" >&2
    exit 1
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

seconds=${FUZZ_SECONDS:-60}
# A fixed seed makes a run repeatable: a finding in CI shows up again here.
seed=${FUZZ_SEED:-1}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/unzel-fuzz-ci.XXXXXX")
# fuzz_archive writes its files in a private folder in TMPDIR; on a memory
# file system it runs several times faster.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    files=$(mktemp -d /dev/shm/unzel-fuzz-ci.XXXXXX)
else
    files="$scratch/files"
    mkdir "$files"
fi
trap 'rm -rf "$scratch" "$files"' EXIT INT TERM
findings="$root/build/fuzz/findings"

status=0
for target in inflate archive; do
    work="$scratch/$target"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp "$root/fuzz/corpus/$target/"* "$work/corpus/"
    log="$work/log"
    if TMPDIR="$files" UBSAN_OPTIONS=print_stacktrace=1 "$root/build/fuzz/fuzz/fuzz_$target" \
        -seed="$seed" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" >"$log" 2>&1; then
        runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
        echo "fuzz_$target: passed, ${runs:-?} runs in ${seconds} s (seed $seed), no findings"
    else
        status=1
        echo "fuzz_$target: FAILED, a finding (log below)"
        tail -n 40 "$log"
        mkdir -p "$findings"
        for artifact in "$work/artifacts/"*; do
            [ -f "$artifact" ] || continue
            cp "$artifact" "$findings/fuzz_${target}-$(basename "$artifact")"
            echo "reproducer $findings/fuzz_${target}-$(basename "$artifact") (hex):"
            od -An -v -tx1 "$artifact" | tr -d ' \n' | fold -w 64
            echo
        done
    fi
done
exit $status
