# make demo   runs the tool on the bundled sample still
# make test   builds both modules and runs every test (native, sanitizers, Wine)
# make package  the release archives for the host and for Linux, in build/package
.PHONY: all deps native asan win32 fuzz test test-native test-asan test-win32 check-dll test-fuzz demo bench bench-win32 package clean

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
	cmake -S . -B $(BUILD)/asan $(CMAKE_FLAGS) -DLENSMIST_SANITIZE=ON -DLENSMIST_TOOLS=ON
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

# The plug-in file against the host's machines: i586 code, KERNEL32.dll only,
# no TLS, subsystem 4.0 (also one of the Windows suite's tests).
check-dll: win32
	python3 scripts/check-dll.py $(BUILD)/win32/bin/lensmist.p

# libFuzzer build (clang) and a short bounded run over the checked-in seeds;
# the inputs it finds go to the build folder, the full log beside them.
FUZZ_SECONDS ?= 20
FUZZ_RUNS ?= 1000000
FUZZ_WORK := $(BUILD)/fuzz/run

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz $(CMAKE_FLAGS) -DLENSMIST_FUZZ=ON -DLENSMIST_TOOLS=OFF
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target settings_fuzzer

test-fuzz: fuzz
	rm -rf $(FUZZ_WORK) && mkdir -p $(FUZZ_WORK)/corpus
	@$(BUILD)/fuzz/bin/settings_fuzzer -max_total_time=$(FUZZ_SECONDS) -runs=$(FUZZ_RUNS) -max_len=2048 \
		-print_final_stats=1 -artifact_prefix=$(FUZZ_WORK)/ $(FUZZ_WORK)/corpus fuzz/corpus/settings \
		> $(FUZZ_WORK)/log 2>&1 || { tail -n 40 $(FUZZ_WORK)/log; exit 1; }
	@grep -E '^(Done|stat::number_of_executed_units)' $(FUZZ_WORK)/log

test: test-native test-asan test-fuzz test-win32 check-dll

# The tool on the bundled still: what the module holds, then the filtered
# frame, its focus map and a contact sheet, in $(DEMO).
DEMO := out/demo
LENSMIST := $(BUILD)/native/bin/lensmist

demo: native
	$(LENSMIST) info
	@mkdir -p $(DEMO)
	$(LENSMIST) render samples/still/color.png samples/still/depth.exr \
		--scene samples/still/scene.json --near Monkey --far Cone --focus-area 4 --blur 8 \
		-o $(DEMO)/result.png --focus-map $(DEMO)/focus-map.png \
		--contact-sheet $(DEMO)/contact-sheet.png
	@echo "The demo's pictures are in $(abspath $(DEMO)):"
	@echo "  result.png         the filtered frame"
	@echo "  focus-map.png      black: sharp; grey: box radius (white: the full amount of blur)"
	@echo "  contact-sheet.png  input, depth, result and focus map side by side"

# The release archives in $(BUILD)/package: one for the host (lensmist.p, how to
# install it, the sample settings files) and one of the installed Linux tree.
package: native win32
	bash scripts/package.sh $(BUILD)/native $(BUILD)/win32 $(BUILD)/package

bench: native bench-win32
	$(BUILD)/native/bin/pass_bench
	$(BUILD)/native/bin/cli_bench
	$(BUILD)/native/bin/preview_bench
	/usr/bin/python3 bench/preview_page_bench.py $(LENSMIST)
	/usr/bin/python3 bench/preview_render_bench.py $(LENSMIST)
	$(BUILD)/native/bin/engine_bench

# The Windows module's pass beside the minimal loop, under Wine.
bench-win32: win32
	bash scripts/wine-prepare.sh
	bash scripts/wine-run.sh $(BUILD)/win32/bin/dll_pass_bench.exe

clean:
	rm -rf $(BUILD)
