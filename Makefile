# Tolv: `make run` opens the program, `make test` runs every test, `make bench` prints the figures.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 600
CMAKE_FLAGS ?=

.PHONY: all deps configure build build-program build-asan run install-user test test-host test-asan test-web test-e2e test-under-load bench fuzz clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The program alone, without the tests and benchmarks.
build-program: configure
	@cmake --build $(BUILD) -j $(JOBS) --target tolv

build-asan: deps
	@cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLV_SANITIZE=ON -DTOLV_BENCH=OFF -DTOLV_SHELL=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_ASAN) -j $(JOBS)

run: build-program
	@bash scripts/run $(if $(FILE),"$(FILE)")

# The program installed for the current user: desktop file, icons and the tree that updates itself.
install-user: build-program
	@bash scripts/install-user $(BUILD)

test: test-host test-asan test-web test-e2e

test-host: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

# After the host build: the front-end's tests read what it writes (the default settings).
test-web: build
	@if [ -f web/package.json ] && grep -q '"test"' web/package.json; then cd web && TOLV_BUILD_DIR=$(abspath $(BUILD)) npm test --silent; fi

test-e2e: build
	@if [ -x scripts/test-e2e ]; then bash scripts/test-e2e $(BUILD); fi

# Every test while twice as many busy processes as cores run beside it (LOAD_CHILDREN); a test that fails here
# reports a race or a wait that stands for time. One part or a few: `make test-under-load PARTS="host web"`.
PARTS ?= host asan web e2e
LOAD_CHILDREN ?= $(shell echo $$((2 * $$(nproc))))
test-under-load: build $(if $(filter asan,$(PARTS)),build-asan)
	@TOLV_LOAD_CHILDREN=$(LOAD_CHILDREN) TOLV_ASAN_BUILD=$(abspath $(BUILD_ASAN)) bash scripts/test-under-load $(BUILD) $(PARTS)

bench: build
	@bash scripts/bench $(BUILD)

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLV_FUZZ=ON -DTOLV_SHELL=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@bash scripts/fuzz $(BUILD_FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
