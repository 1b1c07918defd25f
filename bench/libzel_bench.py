#!/usr/bin/env python3
"""libzel through the Python module beside the zel command, in one run:

  * reading every record of a 200 MB archive with ``Archive.read`` against
    ``zel extract -j 1`` of it (tmpfs when /dev/shm is there), medians;
  * the memory that streaming a 100 MB entry with ``Archive.open`` takes
    in a fresh process (its private memory, the reader's buffers and its
    thread's stack included, and its peak RSS) against ``Archive.read`` of
    it.

    ZEL_LIBRARY=build/bench/libzel/libzel.so.0 ZEL_PROGRAM=build/bench/bin/zel \\
        PYTHONPATH=python python3 bench/libzel_bench.py

UNZEL_BENCH_MB sets the archive's size (default 200).
"""

from __future__ import annotations

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import zel

ZEL = os.environ.get("ZEL_PROGRAM", "zel")
MEGABYTES = int(os.environ.get("UNZEL_BENCH_MB", "200"))
ROUNDS = 5
ENTRY = 100 * 1024


def entry_bytes(rng: random.Random) -> bytes:
    words = [rng.randbytes(rng.randint(2, 9)).hex().encode() for _ in range(400)]
    out = bytearray()
    while len(out) < ENTRY:
        out += rng.choice(words) + b" "
    return bytes(out[:ENTRY])


def median_seconds(run, rounds: int = ROUNDS) -> float:
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def read_everything(path: Path) -> None:
    with zel.open(path) as archive:
        for record in archive:
            archive.read(record)


# A fresh process's own memory: VmHWM, its peak RSS (ru_maxrss would count
# the parent's at the fork), and RssAnon, its private memory now, without
# the pages of code and of code page tables mapped from files (shared,
# evictable), which VmHWM counts as the decoder's code is first run.
PEAK = """
import sys, zel
def status(key):
    with open("/proc/self/status") as lines:
        return next(int(line.split()[1]) for line in lines if line.startswith(key))
with zel.open(sys.argv[1]) as archive:
    index = archive.index("big.bin")
    peak, anon = status("VmHWM:"), status("RssAnon:")
    if sys.argv[2] == "open":
        piece = bytearray(65536)
        with archive.open(index) as stream:
            while stream.readinto(piece):
                pass
            held = status("RssAnon:")
    else:
        data = archive.read(index)
        held = status("RssAnon:")
    print(status("VmHWM:") - peak, held - anon)
"""


def memory_kb(path: Path, how: str) -> tuple[int, int]:
    """The growth in KB of the peak RSS and of the private memory held at the end."""
    out = subprocess.run([sys.executable, "-c", PEAK, str(path), how], capture_output=True, text=True, check=True)
    peak, held = out.stdout.split()
    return int(peak), int(held)


def main() -> None:
    base = Path(tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None))
    try:
        rng = random.Random(25)
        count = MEGABYTES * 1024 * 1024 // ENTRY
        zel.create(base / "a.zel", ((f"e{i:05}.txt", entry_bytes(rng)) for i in range(count)), level=9)
        size = (base / "a.zel").stat().st_size
        print(f"archive: {count} entries of 100 KB, {count * ENTRY / 2**20:.0f} MB ({size / 2**20:.0f} MB packed)")

        def extract() -> None:
            shutil.rmtree(base / "out", ignore_errors=True)
            subprocess.run([ZEL, "extract", "-q", "-j", "1", "-o", str(base / "out"), str(base / "a.zel")], check=True)

        extract_time = median_seconds(extract)
        read_time = median_seconds(lambda: read_everything(base / "a.zel"))
        print(f"zel extract -j 1: {extract_time * 1000:.0f} ms")
        print(f"Archive.read of every record: {read_time * 1000:.0f} ms = {read_time / extract_time:.2f}x zel extract -j 1")

        big = bytes(rng.randbytes(256)) * (100 * 4096)  # 100 MB
        zel.create(base / "big.zel", [("small", b"x"), ("big.bin", big)], level=1)
        peak, held = memory_kb(base / "big.zel", "open")
        whole, whole_held = memory_kb(base / "big.zel", "read")
        print(f"100 MB entry streamed with Archive.open: private memory +{held} KB, peak RSS +{peak} KB "
              f"(the decoder's code pages among it); Archive.read of it: +{whole_held / 1024:.0f} MB, "
              f"peak +{whole / 1024:.0f} MB")
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
