# Thin front end over CMake: every target configures and builds in build/.
PREFIX ?= /usr/local
# One job per core, at most 8: the build is small.
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ "$$n" -gt 8 ] && n=8; echo $$n)
BUILD := build/release
ASAN := build/asan
LINT := build/lint

# Each target names every option, so that a folder configured by one target
# builds only what the next one asks for: the program alone needs neither
# GoogleTest nor the benchmark tools.
PROGRAM_OPTIONS := -DCMAKE_BUILD_TYPE=Release -DZAZEDUV_TESTS=OFF -DZAZEDUV_BENCH=OFF
TEST_OPTIONS := -DCMAKE_BUILD_TYPE=Release -DZAZEDUV_TESTS=ON -DZAZEDUV_BENCH=OFF
ASAN_OPTIONS := -DCMAKE_BUILD_TYPE=Debug -DZAZEDUV_SANITIZE=ON -DZAZEDUV_TESTS=ON -DZAZEDUV_BENCH=OFF
BENCH_OPTIONS := -DCMAKE_BUILD_TYPE=Release -DZAZEDUV_TESTS=OFF -DZAZEDUV_BENCH=ON

TIDY ?= clang-tidy

.PHONY: all build lint test demo bench bench-profile fuzz install uninstall package clean

all: build

build:
	cmake -S . -B $(BUILD) $(PROGRAM_OPTIONS)
	cmake --build $(BUILD) -j $(JOBS)

# clang-tidy with the checks of .clang-tidy on every product source (the
# tests are not linted); its own build folder holds the compile commands.
lint:
	cmake -S . -B $(LINT) $(PROGRAM_OPTIONS) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
	git ls-files 'textfile/*.cpp' 'board/*.cpp' 'fileio/*.cpp' 'driver/*.cpp' | grep -v '_test\.cpp$$' | \
	  xargs -P $(JOBS) -n 4 $(TIDY) -p $(LINT) --quiet

test:
	cmake -S . -B $(BUILD) $(TEST_OPTIONS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN) $(ASAN_OPTIONS)
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

demo: build
	sh examples/demo.sh $(BUILD)/zazeduv build/demo

bench:
	cmake -S . -B $(BUILD) $(BENCH_OPTIONS)
	cmake --build $(BUILD) -j $(JOBS)
	sh bench/run.sh $(BUILD) build/bench

# The program under callgrind on two of the benchmark's boards (valgrind needed).
bench-profile:
	cmake -S . -B $(BUILD) $(BENCH_OPTIONS)
	cmake --build $(BUILD) -j $(JOBS)
	sh bench/profile.sh $(BUILD) build/bench

fuzz:
	sh tests/fuzz/run.sh build/fuzz

# The program, its man page and its documents under $(DESTDIR)$(PREFIX); the
# list of what was put, with each file's checksum and the folders made, goes
# to $(BUILD)/uninstall-manifest.txt for make uninstall.
install: build
	DESTDIR="$(DESTDIR)" sh packaging/install.sh $(BUILD) "$(PREFIX)"

# Removes what the last make install put, where it put it: each file that
# still holds the bytes put there, then the folders it made, once empty.
uninstall:
	sh packaging/uninstall.sh $(BUILD)

# A Debian package of the same files under /usr, in $(BUILD).
package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf build
