# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing first.
BUILD_DIR    ?= build
TSAN_DIR     ?= build-tsan
FUZZ_DIR     ?= build-fuzz
WERROR       ?= OFF
JOBS         ?= $(shell nproc)
FUZZ_SECONDS ?= 15
CTEST_FLAGS  ?= --output-on-failure --timeout 600

# ccache keyed on paths relative to the checkout, so that a fresh clone elsewhere (CI) reuses what
# any earlier build of the same sources compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

HAVE_CLANG := $(shell command -v clang++ >/dev/null 2>&1 && echo yes)

.PHONY: all deps configure build run demo test unit-tests tsan fuzz bench clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRTS_WERROR=$(WERROR) \
	    -DRTS_BUILD_TESTS=ON -DRTS_BUILD_BENCH=ON -DRTS_BUILD_APPS=ON -DRTS_TEST_FILTER= > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/src/app/radar-target-simulator

# radar-emulator on loopback and the application with the demo's settings and scenario.
demo: build
	@scripts/run-demo.sh $(BUILD_DIR)

# Sanitizer and fuzz runs first, so that the last lines printed are the summary of the full suite.
test: tsan fuzz unit-tests

unit-tests: build
	@ctest --test-dir $(BUILD_DIR) -j $(JOBS) $(CTEST_FLAGS)

# The tests of threaded code (files named *_concurrency_test.cpp, and the event loops) under
# ThreadSanitizer. Address randomisation is turned off for them: TSan's memory layout clashes with
# the large mmap randomisation of newer kernels.
tsan: deps
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRTS_SANITIZER=thread \
	    -DRTS_BUILD_BENCH=OFF -DRTS_BUILD_APPS=OFF '-DRTS_TEST_FILTER=(_concurrency_test|event_loop_test)' \
	    -DRTS_WERROR=$(WERROR) > /dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS)
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" setarch "$$(uname -m)" -R \
	    ctest --test-dir $(TSAN_DIR) -j $(JOBS) $(CTEST_FLAGS)

# A short run of every libFuzzer target (AddressSanitizer and UBSan on), seeded from fuzz/corpus.
fuzz: deps
ifeq ($(HAVE_CLANG),yes)
	@CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRTS_FUZZ=ON \
	    -DRTS_BUILD_TESTS=OFF -DRTS_BUILD_BENCH=OFF -DRTS_BUILD_APPS=OFF -DRTS_WERROR=$(WERROR) > /dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@scripts/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS)
else
	@echo "clang++ not found: fuzz targets skipped"
endif

# The google benchmarks, then the truth-at-the-radar figure of a live run over a slow link and the
# application's CPU during a live run.
bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; "$$b" --benchmark_counters_tabular=true || exit 1; done
	@bench/truth_at_radar.sh $(BUILD_DIR)
	@echo "== bench/app_cpu_during_run.sh"; bench/app_cpu_during_run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(FUZZ_DIR)
