# PelMender top-level targets. `make test` and `make demo` are the two commands
# the README starts with; everything else is a building block of those.

JOBS     ?= $(shell nproc)
GEN      := -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
LINUX    := build/linux
ASAN     := build/asan
WIN64    := build/win64
export WINEPREFIX := $(CURDIR)/build/wineprefix
export WINEDEBUG  := -all
export CCACHE_DIR ?= $(HOME)/.cache/ccache

.PHONY: all setup linux asan windows test demo bench fuzz install clean

all: linux

setup:
	@scripts/setup

$(LINUX)/build.ninja: | setup
	cmake -S . -B $(LINUX) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOTPURGE_STATIC=ON

linux: setup $(LINUX)/build.ninja
	cmake --build $(LINUX) -j $(JOBS)

# One sanitizer build (address + undefined) with clang, which also builds the fuzzer.
$(ASAN)/build.ninja: | setup
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPELMEND_SANITIZE=ON

asan: setup $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)

$(WIN64)/build.ninja: | setup
	cmake -S . -B $(WIN64) $(GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake

windows: setup $(WIN64)/build.ninja
	cmake --build $(WIN64) -j $(JOBS)

# The Windows scenarios compare their files with the Linux tree's scenario
# runs, so the Linux tests go first.
test: linux asan windows
	ctest --test-dir $(LINUX) --output-on-failure -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)
	scripts/wine-prefix
	ctest --test-dir $(WIN64) --output-on-failure

demo: linux
	scripts/demo $(LINUX)

bench: setup
	@scripts/setup bench
	cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DPELMEND_BENCH=ON
	cmake --build build/bench -j $(JOBS) --target dotpurge_bench dotpurge_batch_bench dotpurge_cli tiltfix_bench
	build/bench/bin/dotpurge_bench
	build/bench/bin/dotpurge_batch_bench build/bench/bin/dotpurge
	build/bench/bin/tiltfix_bench
	cmake --build build/bench -j $(JOBS) --target pelhost_bench && build/bench/bin/pelhost_bench
	cmake --build build/bench -j $(JOBS) --target gdi_bench stamp_bench
	build/bench/bin/gdi_bench
	build/bench/bin/stamp_bench

# dotpurge as a package installs it: the library (with its SONAME), its
# static archive, the headers dotpurge.h and winmem.h, dotpurge.pc and the
# CMake package. `make install PREFIX=$$HOME/.local`.
PREFIX ?= /usr/local
install: linux
	cmake --install $(LINUX) --prefix $(PREFIX)

# Every fuzzer in turn for FUZZ_SECONDS (default 600) each; FUZZERS=name...
# runs only those. Corpora grow in $(ASAN)/fuzz-corpus/NAME.
fuzz: asan
	@while read name seeds; do \
	  case " $(FUZZERS) " in "  "|*" $$name "*) ;; *) continue ;; esac; \
	  echo "== $$name"; mkdir -p $(CURDIR)/$(ASAN)/fuzz-corpus/$$name; \
	  $(ASAN)/bin/$$name -max_total_time=$${FUZZ_SECONDS:-600} -rss_limit_mb=2048 -timeout=20 \
	    -print_final_stats=1 $(CURDIR)/$(ASAN)/fuzz-corpus/$$name $$seeds < /dev/null || exit 1; \
	done < $(ASAN)/fuzzers.txt

clean:
	rm -rf build
