# Front door: `make` builds, `make test` builds and tests a normal and a sanitizer tree,
# `make demo` converts the bundled example.
BUILD      ?= build
SAN_BUILD  ?= build-san
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all build test test-normal test-san demo bench clean
.PHONY: install

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

test: test-normal test-san

test-normal: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

test-san:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVORNEX_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ctest --test-dir $(SAN_BUILD) -j $(JOBS) --output-on-failure

demo: build
	cd examples && ../$(BUILD)/vornex -if moon.lbl > moon.jpg
	@echo "wrote examples/moon.jpg"

# Times vornex against cjpeg (libjpeg-turbo-progs) on synthetic images of BENCH_SIZES.
BENCH_SIZES ?= 1024 4096 8192
BENCH_DIR   ?= $(BUILD)/bench-inputs
BENCH_RUNS  ?= 5
bench: build
	$(BUILD)/bench/bench_make_inputs $(BENCH_DIR) $(BENCH_SIZES)
	python3 bench/run_bench.py $(BUILD)/vornex $(BENCH_DIR) $(BENCH_RUNS)

# Installs the binary, the manual page, the headers, the library and the CMake package
# under PREFIX (DESTDIR, when set, is put in front of every installed path).
PREFIX ?= /usr/local
install:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD) --prefix $(PREFIX)

# Builds the libFuzzer targets with clang in FUZZ_BUILD and runs each for FUZZ_SECONDS
# (FUZZ_WORKERS processes each); findings land in $(FUZZ_BUILD)/fuzz/findings/.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 1
.PHONY: fuzz
fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVORNEX_FUZZ=ON $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	bash fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_WORKERS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
