# SPDX-License-Identifier: MIT
# The README's two commands, and a few helpers.
#   make run    build in Release and start protocol-editor on the sample board
#   make test   build with clang, ASan + UBSan and run every test through ctest
#   make deb    the Debian package (debhelper), in build/deb/
JOBS   ?= $(shell nproc)
CMAKE  ?= cmake
BOARD  := build/board

.PHONY: run run-levels board release test test-isolation asan bench fuzz fuzz-build install deb clean

release:
	$(CMAKE) -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	$(CMAKE) --build build/release -j $(JOBS)

# The sample board: an INI file and sample data files (existing ones are kept).
board: release
	build/release/vantrel-make-board $(BOARD)

run: board
	cd $(BOARD) && ../release/protocol-editor

run-levels: board
	cd $(BOARD) && ../release/level-editor

# One clang build for the tests and the libFuzzer targets: every target with
# ASan + UBSan (and the fuzzer's coverage counters), at -O2 with assertions,
# so that the fuzz targets run about as fast as in a release build.
# ASAN_CMAKE_FLAGS: more cmake options (e.g. -DVANTREL_BENCH=ON).
CLANGXX ?= clang++
ASAN_CMAKE_FLAGS ?=
asan:
	@# A build/asan of another compiler (g++ before) is made anew.
	@grep -qs '^VANTREL_FUZZ:BOOL=ON' build/asan/CMakeCache.txt || rm -rf build/asan
	$(CMAKE) -S . -B build/asan -G Ninja -DCMAKE_CXX_COMPILER=$(CLANGXX) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O2 \
	  -DVANTREL_SANITIZE=ON -DVANTREL_FUZZ=ON -DVANTREL_TEST_CXX_FLAGS=-O0 $(ASAN_CMAKE_FLAGS)
	$(CMAKE) --build build/asan -j $(JOBS)

# ctest also runs each fuzz target briefly over its seed corpus.
# The reasons of skipped tests are printed after ctest's summary.
# CTEST_FLAGS: more ctest options (e.g. -LE package leaves the package test out).
# TEST_JOBS: how many tests run at once (JOBS + 1 unless given). The tests
# that keep a core busy take one of JOBS "cpus" slots (tests/CMakeLists.txt),
# so that the slot beyond goes to a terminal test that mostly waits; the
# package test takes the whole "fuzz_room", so no fuzz target runs beside it.
CTEST_FLAGS ?=
TEST_JOBS ?= $(shell echo $$(($(JOBS) + 1)))
test: asan
	printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpus": [{"id": "0", "slots": %s}], %s}]}\n' $(JOBS) \
	  '"fuzz_room": [{"id": "0", "slots": 100}]' > build/asan/cpus.json
	cd build/asan && status=0; ctest --output-on-failure -j $(TEST_JOBS) --resource-spec-file cpus.json \
	  --output-junit ctest.xml $(CTEST_FLAGS) || status=$$?; \
	  python3 ../../tests/skip_reasons.py ctest.xml; exit $$status

# Every test binary run directly, whole, shuffled and twice (ctest runs each
# test in a process of its own, which hides state left behind by another);
# JOBS binaries at once (a binary holds busy and waiting tests alike).
test-isolation: asan
	sh tests/isolation.sh build/asan $(JOBS)

bench:
	$(CMAKE) -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVANTREL_BENCH=ON
	$(CMAKE) --build build/bench -j $(JOBS)
	for b in build/bench/bench/*_bench; do $$b; done

# libFuzzer targets: build/asan/tests/fuzz/fuzz_<name>.
fuzz-build: asan

# Each target for FUZZ_TIME seconds on a copy of its corpus; what it finds
# is kept in build/asan/corpus-work/<name>, crashes in build/asan/<name>-crash-*.
FUZZ_TIME ?= 120
fuzz: fuzz-build
	status=0; for f in build/asan/tests/fuzz/fuzz_*; do \
	  name=$${f##*/fuzz_}; work=build/asan/corpus-work/$$name; \
	  mkdir -p $$work; cp -n tests/fuzz/corpus/$$name/* $$work/ 2>/dev/null || true; \
	  echo "== $$name"; \
	  $$f -max_total_time=$(FUZZ_TIME) -print_final_stats=1 -artifact_prefix=build/asan/$$name- $$work || status=1; \
	done; exit $$status

install: release
	$(CMAKE) --install build/release

# The Debian package, built by debhelper from a clean copy of the tree:
# $(DEB_DIR)/vantrel-console-tools_<version>_<arch>.deb, its -dbgsym and
# .changes. DEB_FLAGS go to dpkg-buildpackage (e.g. -Pnocheck).
DEB_DIR   ?= build/deb
DEB_FLAGS ?=
deb:
	rm -rf $(DEB_DIR)
	mkdir -p $(DEB_DIR)/src
	tar --exclude=./build --exclude=./.git --exclude=./.cache --exclude='./obj-*' --exclude=./debian/build \
	  -cf - . | tar -xf - -C $(DEB_DIR)/src
	cd $(DEB_DIR)/src && dpkg-buildpackage -us -uc -b -j$(JOBS) $(DEB_FLAGS)
	rm -rf $(DEB_DIR)/src

clean:
	rm -rf build
