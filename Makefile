# make run  - install what is missing, build, start the launcher
# make test - install what is missing, build with sanitizers, run every test
JOBS ?= $(shell nproc)
BUILD_DIR ?= build/release
TEST_DIR ?= build/sanitize
CMAKE_FLAGS ?=
# Lets several checkouts of the tree share one compiler cache.
export CCACHE_BASEDIR ?= $(abspath $(CURDIR)/..)
# Debug builds would otherwise key every object on the checkout's own folder.
export CCACHE_NOHASHDIR ?= 1

.PHONY: all deps build run test clean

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

test: deps $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS) --timeout 600

clean:
	rm -rf build
