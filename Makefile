# The README's two commands, and a few helpers.
#   make run    build in Release and start protocol-editor on the sample board
#   make test   build with ASan + UBSan and run every test through ctest
JOBS   ?= $(shell nproc)
CMAKE  ?= cmake
BOARD  := build/board

.PHONY: run run-levels release test asan bench fuzz install clean

release:
	$(CMAKE) -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF
	$(CMAKE) --build build/release -j $(JOBS)

$(BOARD)/vantrel.ini: release
	build/release/make-sample-board $(BOARD)

board: release
	build/release/make-sample-board $(BOARD)

run: board
	cd $(BOARD) && ../release/protocol-editor

run-levels: board
	cd $(BOARD) && ../release/level-editor

asan:
	$(CMAKE) -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON
	$(CMAKE) --build build/asan -j $(JOBS)

test: asan
	cd build/asan && ctest --output-on-failure -j $(JOBS)

bench:
	$(CMAKE) -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_BENCH=ON
	$(CMAKE) --build build/bench -j $(JOBS)
	for b in build/bench/bench/*_bench; do $$b; done

install: release
	$(CMAKE) --install build/release

clean:
	rm -rf build
