# The README's commands. `make demo` builds and runs the sample product,
# `make check` installs what is missing, builds and runs every test.
PRESET ?= debug
JOBS ?= $(shell nproc)
BUILD := build/$(PRESET)

.PHONY: all deps configure build demo check asan bench fuzz package clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@test -f $(BUILD)/build.ninja || cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

demo: build
	@scripts/run-demo $(BUILD)

check: build
	ctest --preset $(PRESET) -j $(JOBS)

# Core tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	@test -f build/asan/build.ninja || cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

bench: deps
	@test -f build/release/build.ninja || cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@scripts/run-bench build/release

# A Debian package of the publisher's tools and the program, from the release tree.
package: deps
	@test -f build/release/build.ninja || cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cd build/release && cpack
	@ls build/release/quorvel_*.deb

fuzz: deps
	@test -f build/fuzz/build.ninja || cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@echo "fuzz targets are in build/fuzz/fuzz/; run one with: build/fuzz/fuzz/<target> -max_total_time=300"

clean:
	rm -rf build
