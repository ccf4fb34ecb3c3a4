# make run  - install what is missing, build, start the launcher
# make test - install what is missing, build with sanitizers, run every test
# make test-fast - the quick loop: build the unit tests' programs with sanitizers, run the unit tests only
# make check - the formatting of the C++ and the page, the page's lint rules, and that every name
#              the docs write in backticks exists
# make fuzz - run every fuzz target's AFL++ campaign (docs/fuzzing.md); needs the package afl++
JOBS ?= $(shell nproc)
# Tests at a time. The end-to-end and browser tests spend about half their time waiting, so twice
# JOBS is quicker on a quiet machine, but the browser tests' waits then grow past their limits.
TEST_JOBS ?= $(JOBS)
BUILD_DIR ?= build/release
TEST_DIR ?= build/sanitize
CMAKE_FLAGS ?=
# Lets several checkouts of the tree share one compiler cache.
export CCACHE_BASEDIR ?= $(abspath $(CURDIR)/..)
# Debug builds would otherwise key every object on the checkout's own folder.
export CCACHE_NOHASHDIR ?= 1

FUZZ_DIR ?= build/fuzz
FUZZ_OUT ?= build/fuzz-campaigns
# Each campaign ends after this many executions or seconds, whichever comes first.
FUZZ_EXECS ?= 10000000
FUZZ_SECONDS ?= 1800
# Campaigns at a time; the machine's cores are shared.
FUZZ_JOBS ?= 2
# Targets to run (all when empty), by name: FUZZ_TARGETS="toml nbt".
FUZZ_TARGETS ?=

.PHONY: all deps build run test test-fast check fuzz clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) --target brask-launcher -j $(JOBS)

run: build
	./$(BUILD_DIR)/brask-launcher $(ARGS)

$(TEST_DIR)/build.ninja: | deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRASK_SANITIZE=ON $(CMAKE_FLAGS)

SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1

# Only what the tests run (brask_tests); the benchmarks are built by bench/*/run.sh.
test: deps $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) --target brask_tests -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(TEST_DIR) --output-on-failure -j $(TEST_JOBS) --timeout 600

# Labels: unit, e2e (the real program through --headless), browser, fuzz, slow.
test-fast: deps $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) --target brask_unit_tests -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(TEST_DIR) --output-on-failure -j $(TEST_JOBS) --timeout 600 \
	  -L unit -LE slow

check: deps
	python3 scripts/check-doc-names --self-test
	python3 scripts/check-doc-names
	git ls-files -z '*.cpp' '*.hpp' '*.c' '*.h' | xargs -0 clang-format --dry-run -Werror
	sh cmake/ui_install.sh ui
	cd ui && npm run --silent format:check && npm run --silent lint

fuzz: deps
	@command -v afl-fuzz >/dev/null || { echo "make fuzz needs AFL++: apt-get install afl++" >&2; exit 1; }
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRASK_SANITIZE=ON \
	  -DBRASK_FUZZ_AFL=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) --target brask_fuzz_all -j $(JOBS)
	FUZZ_EXECS=$(FUZZ_EXECS) FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) \
	  fuzz/run-campaigns $(FUZZ_DIR) $(FUZZ_OUT) $(FUZZ_TARGETS)
	JOBS=$(JOBS) fuzz/coverage $(FUZZ_OUT) $(FUZZ_TARGETS)

clean:
	rm -rf build
