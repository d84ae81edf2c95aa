# Thin front end over CMake: every target configures and builds in build/.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build/release
ASAN := build/asan

.PHONY: all build test demo bench bench-profile fuzz install clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DZAZEDUV_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DZAZEDUV_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DZAZEDUV_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

demo: build
	sh examples/demo.sh $(BUILD)/zazeduv build/demo

bench:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DZAZEDUV_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	sh bench/run.sh $(BUILD) build/bench

# The program under callgrind on two of the benchmark's boards (valgrind needed).
bench-profile:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DZAZEDUV_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	sh bench/profile.sh $(BUILD) build/bench

fuzz:
	sh tests/fuzz/run.sh build/fuzz

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf build
