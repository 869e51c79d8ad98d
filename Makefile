# Front door: `make` builds, `make test` builds and tests a normal and a sanitizer tree,
# `make demo` converts the bundled examples, `make install` installs under PREFIX.
# Only the test trees treat warnings as errors (VORNEX_WERROR): a compiler other than ours
# may warn where ours does not, and that must not stop a plain build or an install.
BUILD      ?= build
SAN_BUILD  ?= build-san
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all build test test-normal test-san demo bench clean lint
.PHONY: install

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNEX_WERROR=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

test: test-normal test-san

test-normal:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNEX_WERROR=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

test-san:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVORNEX_SANITIZE=ON -DVORNEX_WERROR=ON \
	  $(CMAKE_ARGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ctest --test-dir $(SAN_BUILD) -j $(JOBS) --output-on-failure

# Writes the sample files into examples/ and converts each one listed in
# examples/examples.list into examples/NAME.jpg (the keyword listing goes to NAME.log).
# Builds only the converter and the generator.
demo:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNEX_WERROR=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS) --target vornex vornex_make_examples
	$(BUILD)/examples/vornex_make_examples examples
	@cd examples && while read -r name; do \
	  stem=$${name%.*}; \
	  if ../$(BUILD)/vornex -if "$$name" > "$$stem.jpg" 2> "$$stem.log"; then \
	    echo "examples/$$name -> examples/$$stem.jpg"; \
	  else \
	    status=$$?; cat "$$stem.log"; echo "vornex failed on examples/$$name (exit $$status)"; exit 1; \
	  fi; \
	done < examples.list

# Times vornex against cjpeg (libjpeg-turbo-progs) on synthetic images of BENCH_SIZES, and
# on one large 16-bit image of BENCH_LARGE (WIDTHxLINES; 3.4 GB of files in BENCH_DIR, empty
# to leave it out).
BENCH_SIZES ?= 1024 4096 8192
BENCH_LARGE ?= 48000x24000
BENCH_DIR   ?= $(BUILD)/bench-inputs
BENCH_RUNS  ?= 5
bench: build
	$(BUILD)/bench/bench_make_inputs $(BENCH_DIR) $(BENCH_SIZES) $(BENCH_LARGE)
	python3 bench/run_bench.py $(BUILD)/vornex $(BENCH_DIR) $(BENCH_RUNS)

# Installs the binaries, the manual pages, the headers, the libraries and the CMake package
# under PREFIX (DESTDIR, when set, is put in front of every installed path). Only what is
# installed is built: no tests, so GoogleTest is not needed.
PREFIX ?= /usr/local
install:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNEX_WERROR=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS) --target vornex_installed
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

# Checks the formatting of every C++ file (.clang-format) and runs the checks of
# .clang-tidy on the sources of src/ with the compile commands of LINT_BUILD.
LINT_BUILD ?= build-lint
LINT_FILES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)
lint:
	cmake -S . -B $(LINT_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	  -DVORNEX_TESTS=OFF $(CMAKE_ARGS) > /dev/null
	clang-format --dry-run -Werror $(LINT_FILES)
	git ls-files 'src/*.cpp' | xargs -P $(JOBS) -n 4 clang-tidy --quiet -p $(LINT_BUILD)
