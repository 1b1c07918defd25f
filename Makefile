# Front door over CMake: `make sample` and `make test` are the quick start.
# Each preset builds in build/PRESET, its programs in build/PRESET/bin.
PRESET_DIR := build/release
SAMPLE_DIR := build/sample
PREFIX ?= /usr/local
# ctest runs this many tests at once, one per core; the few that cannot
# share the machine run alone (RUN_SERIAL in their test CMake files).
JOBS ?= $(shell nproc 2>/dev/null || echo 1)

.PHONY: all build sample sample-archive test sanitize bench bench-programs bench-library fuzz clean install

all: build

# Each step first installs what it lacks (as root on Debian; otherwise it
# names the missing packages).
build:
	@sh .ci/setup.sh test
	cmake --preset release
	cmake --build --preset release

# Extracts the bundled sample next to the binary, into
# build/sample/bin/sample/. Its preset builds the tool alone, so it needs a
# compiler, CMake and Ninja alone, and leaves build/release as it is.
sample:
	@sh .ci/setup.sh sample
	cmake --preset sample
	cmake --build --preset sample
	cd $(SAMPLE_DIR)/bin && ./unzel ../../../examples/sample.zel
	@echo "extracted into $(SAMPLE_DIR)/bin/sample/:"
	@ls -l $(SAMPLE_DIR)/bin/sample

# Rebuilds examples/sample.zel from examples/sample-files with our own writer.
sample-archive: build
	$(PRESET_DIR)/tests/zelpack examples/sample.zel -s examples/sample-files/readme.txt \
		-c examples/sample-files/words.txt examples/sample-files/gradient.raw

test: build
	ctest --preset release --parallel $(JOBS)

# bin/unzel, bin/zel, their manual pages, the README and zel's completions
# under PREFIX, and below DESTDIR when one is given (a package's staging
# folder). The programs are built alone in build/programs, so that nothing
# the tests need is needed here; GoogleTest is not even looked for.
install:
	@sh .ci/setup.sh programs
	cmake --preset programs -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build --preset programs
	DESTDIR='$(DESTDIR)' cmake --install build/programs

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize --parallel $(JOBS)

bench:
	cmake --preset bench
	cmake --build --preset bench
	build/bench/bench/inflate_bench

# unzel and zel as whole programs beside unzip, 7z and tar with pigz, each
# writing run on tmpfs and on the build folder's disk; about ten minutes.
# UNZEL_BENCH_MB=1050 gives the full-size inputs.
bench-programs:
	cmake --preset bench
	cmake --build --preset bench
	build/bench/bench/programs_bench

# libzel through the Python module beside zel extract -j 1: reading every
# record of a 200 MB archive, and the memory of streaming a 100 MB entry.
bench-library:
	cmake --preset bench
	cmake --build --preset bench
	ZEL_LIBRARY=$(CURDIR)/build/bench/libzel/libzel.so.0 ZEL_PROGRAM=$(CURDIR)/build/bench/bin/zel \
	  PYTHONPATH=$(CURDIR)/python PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 bench/libzel_bench.py

# The fuzz targets side by side for FUZZ_SECONDS, sharing every core. The
# corpora grow in build/fuzz/corpus from one run to the next; findings are
# kept in build/fuzz/findings. Needs clang (.ci/fuzz.sh names what is missing).
FUZZ_SECONDS ?= 300
fuzz:
	@sh .ci/setup.sh fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$$(nproc) sh .ci/fuzz.sh

clean:
	rm -rf build

include cmake/windows.mk
