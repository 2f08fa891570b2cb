# The two everyday commands are `make run` and `make test`; both install what is missing first.
.PHONY: run runner test deps bench fuzz clean

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

deps:
	@bash scripts/install-deps.sh

run: deps
	cmake --preset release >/dev/null
	cmake --build --preset release --target skitterun
	bash scripts/run.sh build/release/bin/skitterun

# The headless race runner, beside the program.
runner: deps
	cmake --preset release >/dev/null
	cmake --build --preset release --target skitterun-race

# A normal build and a sanitizer build, each with warnings as errors and the whole suite.
test: deps
	cmake --preset default >/dev/null
	cmake --build --preset default
	ctest --preset default -j $(JOBS)
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan -j $(JOBS)

bench: deps
	cmake --preset release >/dev/null
	cmake --build --preset release --target skitterun_bench
	build/release/bench/skitterun_bench

fuzz:
	@bash scripts/install-deps.sh --fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	mkdir -p build/fuzz/corpus
	build/fuzz/tests/fuzz/maze_file_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=8192 build/fuzz/corpus

clean:
	rm -rf build
