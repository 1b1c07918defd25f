#!/bin/sh
# Builds the libFuzzer targets (preset fuzz) and runs them side by side, each
# for FUZZ_SECONDS (default 60). Exits nonzero on any finding; the
# reproducers are kept in build/fuzz/findings.
#
# With FUZZ_JOBS 1 (the default, as CI runs it) each target runs as one
# process with a fixed seed (FUZZ_SEED, default 1) on a scratch copy of its
# seed corpus, so that a finding in CI shows up again here. With more jobs
# (make fuzz) the targets share that many cores (libFuzzer's fork mode), go
# on past a finding, and keep what they learn in build/fuzz/corpus/TARGET,
# seeded from fuzz/corpus/TARGET, for the next run.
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
seed=${FUZZ_SEED:-1}
jobs=${FUZZ_JOBS:-1}
targets="inflate inflate_bounds archive"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/unzel-fuzz.XXXXXX")
# fuzz_archive writes its files in a private folder in TMPDIR; on a memory
# file system it runs several times faster.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    files=$(mktemp -d /dev/shm/unzel-fuzz.XXXXXX)
else
    files="$scratch/files"
    mkdir "$files"
fi
# A target still running when the script ends (interrupted) is stopped.
cleanup() {
    for pid in "$scratch"/*/pid; do
        [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null
    done
    rm -rf "$scratch" "$files"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
findings="$root/build/fuzz/findings"
mkdir -p "$findings"

# Prints each new reproducer of a target, in hex, and keeps it in findings.
report_artifacts() {
    target=$1
    artifacts=$2
    for artifact in "$artifacts/"*; do
        [ -f "$artifact" ] || continue
        kept="$findings/fuzz_${target}-$(basename "$artifact")"
        cp "$artifact" "$kept"
        echo "reproducer $kept (hex):"
        od -An -v -tx1 "$artifact" | tr -d ' \n' | fold -w 64
        echo
    done
}

# Starts one target in the background, its output in its work folder's log.
start_target() {
    target=$1
    work="$scratch/$target"
    mkdir -p "$work/artifacts"
    if [ "$jobs" -le 1 ]; then
        corpus="$work/corpus"
        mkdir -p "$corpus"
        cp "$root/fuzz/corpus/$target/"* "$corpus/"
        set -- -seed="$seed"
    else
        corpus="$root/build/fuzz/corpus/$target"
        mkdir -p "$corpus"
        cp -n "$root/fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true
        set -- -fork="$share" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1
    fi
    TMPDIR="$files/$target" UBSAN_OPTIONS=print_stacktrace=1 "$root/build/fuzz/fuzz/fuzz_$target" \
        "$@" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$work/artifacts/" "$corpus" >"$work/log" 2>&1 &
    echo $! >"$work/pid"
}

# The targets run side by side, each for the same time; with more jobs they
# share them.
count=$(echo $targets | wc -w)
share=$((jobs / count))
[ "$share" -ge 1 ] || share=1
for target in $targets; do
    mkdir -p "$files/$target"
    start_target "$target"
done

# Each target's result, in the order of the list.
status=0
for target in $targets; do
    work="$scratch/$target"
    log="$work/log"
    code=0
    wait "$(cat "$work/pid")" || code=$?
    rm "$work/pid"
    if [ "$code" -eq 0 ] && ! ls "$work/artifacts/"* >/dev/null 2>&1; then
        runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p; s/^#\([0-9]*\): cov.*/\1/p' "$log" | tail -n 1)
        if [ "$jobs" -le 1 ]; then cores=1; else cores=$share; fi
        echo "fuzz_$target: passed, ${runs:-?} runs in ${seconds} s on $cores core(s), no findings"
    else
        status=1
        echo "fuzz_$target: FAILED, a finding (log below)"
        tail -n 40 "$log"
        report_artifacts "$target" "$work/artifacts"
    fi
done
exit $status
