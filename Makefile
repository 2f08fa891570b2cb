# The two everyday commands are `make run` and `make test`; both install what is missing first.
.PHONY: run runner brains install package test deps package-deps bench fuzz clean

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

deps:
	@bash scripts/install-deps.sh

# What the Debian package and its tests need besides.
package-deps:
	@bash scripts/install-deps.sh --package

run: deps
	cmake --preset release >/dev/null
	cmake --build --preset release --target skitterun
	bash scripts/run.sh build/release/bin/skitterun

# The headless race runner, beside the program.
runner: deps
	cmake --preset release >/dev/null
	cmake --build --preset release --target skitterun-race

# The sample brains, the default lineup and the template's brains (edit brains/template in place):
# build/release/bin/brains/MyBrain.so and MyCppBrain.so. `make brains BUILD=debug` builds them with
# debug information, unoptimised and with their asserts, for gdb; `make brains` again optimised.
BUILD ?= release
brains: deps
	cmake --preset release -DSKITTERUN_DEBUG_BRAINS=$(if $(filter debug,$(BUILD)),ON,OFF) >/dev/null
	cmake --build --preset release --target skitterun_brains

# Everything the packages install, under PREFIX (make install PREFIX=~/.local needs no root), built
# in the release tree configured for that prefix first.
PREFIX ?= /usr/local
install: deps
	cmake --preset release -DCMAKE_INSTALL_PREFIX="$(PREFIX)" >/dev/null
	cmake --build --preset release
	cmake --install build/release

# build/package/: skitterun_<version>_amd64.deb, skitterun-dev_<version>_all.deb and the debug
# symbols, by dpkg-buildpackage from debian/.
package: package-deps
	bash scripts/build-package.sh build/package

# A normal build and a sanitizer build, each with warnings as errors and the whole suite (the
# normal build's includes the Debian packages, built twice and unpacked).
test: package-deps
	bash scripts/check-format.sh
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

# Each reader's fuzzer for a share of FUZZ_SECONDS, from its seeds in tests/fuzz/corpus/ and what
# earlier runs found (build/fuzz/corpus/), with the words of its format (tests/fuzz/*.dict); the
# longest input each takes after the colon.
FUZZ_TARGETS = maze_file:8192 race_record:32768 merge_results:16384
fuzz:
	@bash scripts/install-deps.sh --fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	@share=$$(( $(FUZZ_SECONDS) / $(words $(FUZZ_TARGETS)) )); [ $$share -gt 0 ] || share=1; \
	for t in $(FUZZ_TARGETS); do \
	  name=$${t%%:*}; mkdir -p build/fuzz/corpus/$$name tests/fuzz/corpus/$$name; \
	  echo "== $$name for $$share s"; \
	  dict=; [ -f tests/fuzz/$$name.dict ] && dict=-dict=tests/fuzz/$$name.dict; \
	  build/fuzz/tests/fuzz/$${name}_fuzz -max_total_time=$$share -max_len=$${t#*:} $$dict \
	    -artifact_prefix=build/fuzz/ build/fuzz/corpus/$$name tests/fuzz/corpus/$$name || exit 1; \
	done

clean:
	rm -rf build
