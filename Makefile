# Front door: `make` builds, `make test` builds and tests a normal and a sanitizer tree,
# `make demo` converts the bundled example.
BUILD      ?= build
SAN_BUILD  ?= build-san
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all build test test-normal test-san demo bench clean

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

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
