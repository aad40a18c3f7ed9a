# SPDX-License-Identifier: MIT
# The README's two commands, and a few helpers.
#   make run    build in Release and start protocol-editor on the sample board
#   make test   build with ASan + UBSan and run every test through ctest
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

asan:
	$(CMAKE) -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON
	$(CMAKE) --build build/asan -j $(JOBS)

# The fuzz targets are built first, so that ctest also runs each of them
# briefly over its seed corpus.
# The reasons of skipped tests are printed after ctest's summary.
test: fuzz-build asan
	cd build/asan && status=0; ctest --output-on-failure -j $(JOBS) --output-junit ctest.xml || status=$$?; \
	  python3 ../../tests/skip_reasons.py ctest.xml; exit $$status

# Every test binary run directly, whole, shuffled and twice (ctest runs each
# test in a process of its own, which hides state left behind by another).
test-isolation: asan
	sh tests/isolation.sh build/asan $(JOBS)

bench:
	$(CMAKE) -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVANTREL_BENCH=ON
	$(CMAKE) --build build/bench -j $(JOBS)
	for b in build/bench/bench/*_bench; do $$b; done

# libFuzzer targets (clang): build/fuzz/tests/fuzz/fuzz_<name>.
fuzz-build:
	CC=clang CXX=clang++ $(CMAKE) -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_FUZZ=ON
	$(CMAKE) --build build/fuzz -j $(JOBS)

# Each target for FUZZ_TIME seconds on a copy of its corpus; what it finds
# is kept in build/fuzz/corpus-work/<name>, crashes in build/fuzz/<name>-crash-*.
FUZZ_TIME ?= 120
fuzz: fuzz-build
	status=0; for f in build/fuzz/tests/fuzz/fuzz_*; do \
	  name=$${f##*/fuzz_}; work=build/fuzz/corpus-work/$$name; \
	  mkdir -p $$work; cp -n tests/fuzz/corpus/$$name/* $$work/ 2>/dev/null || true; \
	  echo "== $$name"; \
	  $$f -max_total_time=$(FUZZ_TIME) -print_final_stats=1 -artifact_prefix=build/fuzz/$$name- $$work || status=1; \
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
