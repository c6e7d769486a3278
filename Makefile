# make demo   runs the tool on the bundled sample still
# make test   builds both modules and runs every test (native, sanitizers, Wine)
.PHONY: all deps native asan win32 fuzz test test-native test-asan test-win32 test-fuzz demo clean

BUILD := build
JOBS ?= $(shell nproc)
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

all: native

deps:
	@bash scripts/install-deps.sh

native: deps
	cmake -S . -B $(BUILD)/native $(CMAKE_FLAGS)
	cmake --build $(BUILD)/native -j $(JOBS)

asan: deps
	cmake -S . -B $(BUILD)/asan $(CMAKE_FLAGS) -DLENSMIST_SANITIZE=ON -DLENSMIST_TOOLS=OFF
	cmake --build $(BUILD)/asan -j $(JOBS)

win32: deps
	cmake -S . -B $(BUILD)/win32 $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
	cmake --build $(BUILD)/win32 -j $(JOBS)

test-native: native
	cd $(BUILD)/native && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

test-win32: win32
	bash scripts/wine-prepare.sh
	cd $(BUILD)/win32 && ctest --output-on-failure -j $(JOBS)

test: test-native test-asan test-win32

demo: native
	$(BUILD)/native/bin/lensmist-demo

clean:
	rm -rf $(BUILD)
