# Entry points for newcomers and CI; CMake presets do the real work.
.PHONY: deps build test sanitize fuzz demo clean

# Seconds each fuzz target runs; the fuzz build goes to FUZZ_BUILD.
FUZZ_SECONDS ?= 300
FUZZ_BUILD ?= build-fuzz

deps:
	@./scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

test: build
	ctest --preset default

sanitize: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

fuzz: deps
	cmake --preset fuzz -B $(FUZZ_BUILD)
	cmake --build $(FUZZ_BUILD) --target fuzzers
	./scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

demo: build
	./build/bin/rx300-updater-cli --simulate
fault-campaign: build ; ./build/bin/rx300-fault-campaign --runs 2000 --jobs 2

clean:
	rm -rf build build-asan build-tsan build-fuzz
