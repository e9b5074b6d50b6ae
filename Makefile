# Two commands do everything on a fresh Debian 12 machine:
#   make run    install what is missing, build, start the program (make run ROM=game.gba)
#   make test   install what is missing, build, run the whole suite (both configurations),
#               then fuzz each input surface for a short time

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs in make fuzz (and so in make test): seven targets, about
# 100 seconds in all.
FUZZ_TIME  ?= 14
GENERATOR  := -G Ninja
JOBS       ?= $(shell nproc)
BENCH_RUNS ?= 3

.PHONY: all deps build build-asan build-fuzz run test test-release test-asan fuzz bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVARNEL_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# libFuzzer targets: clang with AddressSanitizer and UndefinedBehaviorSanitizer.
build-fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DVARNEL_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

run: build
	@$(BUILD)/varnel $(if $(ROM),"$(ROM)")

test-release: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

fuzz: build-fuzz
	@scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME)

test: test-release test-asan fuzz

# The benchmark cartridges' table (medians of BENCH_RUNS runs), then the Google Benchmark suite.
bench: build
	@scripts/bench-cartridges.sh --runs $(BENCH_RUNS) --roms $(BUILD)/roms $(BUILD)/varnel-cli $(BUILD)/varnel-cli@hardware
	@$(BUILD)/tests/varnel-bench
	@$(BUILD)/tests/desktop/varnel-desktop-bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
