# Entry points for newcomers and CI; CMake presets do the real work.
.PHONY: deps build test sanitize fuzz demo clean deb deb-check windows test-windows test-alsa web serve-web test-web

# Seconds each fuzz target runs; the fuzz build goes to FUZZ_BUILD.
FUZZ_SECONDS ?= 300
FUZZ_BUILD ?= build-fuzz

deps:
	@./scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

# The end-to-end tests go last, one at a time; a case that fails is run once more, as a JACK
# server on a loaded machine now and then drops a client (the second failure fails the target).
test: build
	ctest --preset default -LE '^(e2e|alsa)$$'
	ctest --preset default -L e2e --repeat until-pass:2

sanitize: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan -LE '^(e2e|alsa)$$'
	ctest --preset asan -L e2e --repeat until-pass:2
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

fuzz: deps
	cmake --preset fuzz -B $(FUZZ_BUILD)
	cmake --build $(FUZZ_BUILD) --target fuzzers
	./scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

demo: build
	./build/bin/rx300-updater-cli --simulate
fault-campaign: build ; ./build/bin/rx300-fault-campaign --runs 10000 --jobs 2

# The Debian package into dist/, with the unit's firmware from RX300_FIRMWARE_DIR; without it,
# only RX300_ALLOW_TEST_IMAGES=1 builds one, of test images. deb-check builds that one, lints it,
# installs it, updates the simulated unit with it and removes it.
deb: deps
	./scripts/build-deb
deb-check: deps
	./scripts/check-deb

# The 32-bit Windows programs, cross-built with mingw-w64 into build-win32/ and packed into
# dist/rx300-updater-3.10-win32.zip; test-windows runs their tests under Wine.
windows:
	./scripts/install-deps windows
	cmake --preset win32
	cmake --build --preset win32
	./scripts/package-windows build-win32
test-windows: windows
	./scripts/test-windows build-win32

# The tests over the kernel's ALSA sequencer, raw MIDI devices and Wine's winmm, in a guest
# machine built from Debian's kernel (scripts/guest/); counted as skipped where none boots.
test-alsa: build windows
	./scripts/install-deps guest
	./scripts/test-alsa build

# The web page (emscripten: WebAssembly with threads) into build-web/web/; serve-web serves it
# on http://localhost:WEB_PORT with the headers its threads need; test-web runs the protocol and
# engine suites under Node.js and the page in headless Chromium over a Web MIDI stand-in.
WEB_PORT ?= 8300
web:
	./scripts/install-deps web
	./scripts/build-web
serve-web: web
	node build-web/web/serve.mjs $(WEB_PORT)
test-web:
	./scripts/install-deps web
	./scripts/test-web

clean:
	rm -rf build build-asan build-tsan build-fuzz build-win32 build-alsa build-web dist

# Benchmarks over a private JACK server and of the window's idle CPU (bench/README.md), on the
# programs of BENCH_BUILD.
.PHONY: bench-jack bench-idle bench-web
BENCH_BUILD ?= build
BENCH_RUNS ?= 5
bench-jack: deps
	./bench/jack-update $(BENCH_BUILD) $(BENCH_RUNS)
	./bench/jack-twenty $(BENCH_BUILD) 20
bench-idle: deps
	./bench/window-idle $(BENCH_BUILD)
# Whole updates in the web page (build-web) beside the same plan natively in process (build).
bench-web: build web
	./bench/web-update $(BENCH_RUNS)
