# The two commands of a fresh machine: `make run` (the calendar) and
# `make test` (all tests).  Both install what they miss first.
# The build trees are the presets of CMakePresets.json, one tree each, so
# that `make run` after `make test` builds nothing again: build (release),
# build-dev (dev, the tests), build-asan, build-fuzz.
BUILD      := build
DEV_BUILD  := build-dev
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
# `make fuzz`: seconds for each fuzz target.
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build bench install clean fuzz screenshots format

# scripts/build.sh says what it does on a first build and nothing when
# there is nothing to build.
run:
	@sh scripts/prereqs.sh run
	@JOBS=$(JOBS) bash scripts/build.sh release tulvo
	@./$(BUILD)/tulvo

build:
	@sh scripts/prereqs.sh run
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# The style first (clang-format, clang-tidy), then every test twice: as
# built for users (warnings as errors), then under AddressSanitizer and
# UndefinedBehaviorSanitizer, the e2e tests too (their harness gives the
# program the sanitizer settings it needs beside libfaketime).
test:
	@sh scripts/prereqs.sh test
	@JOBS=$(JOBS) bash scripts/build.sh dev
	@echo "tulvo: checking the style..."
	@sh scripts/check-style.sh $(DEV_BUILD)
	@echo "tulvo: running the tests..."
	@ctest --preset dev -j $(JOBS)
	@JOBS=$(JOBS) bash scripts/build.sh asan
	@echo "tulvo: running the tests under the sanitizers..."
	@ctest --preset asan -j $(JOBS)
	@echo "tulvo: running the fuzz targets over their seed inputs..."
	@sh fuzz/run.sh check $(FUZZ_BUILD)

# clang-format over the whole tree, in place.
format:
	sh scripts/check-style.sh --fix

# Each fuzz target for FUZZ_SECONDS, several at a time (fuzz/README.md).
fuzz:
	@sh scripts/prereqs.sh fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(JOBS) sh fuzz/run.sh fuzz $(FUZZ_BUILD)

# The README's pictures of the three screens, into docs/ (needs tmux, aha
# and headless Chromium, installed first).
screenshots:
	@sh scripts/prereqs.sh screenshots
	@JOBS=$(JOBS) bash scripts/build.sh release tulvo
	@bash scripts/screenshots.sh ./$(BUILD)/tulvo docs

bench: build
	@sh scripts/prereqs.sh bench
	@sh bench/run.sh ./$(BUILD)/tulvo

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(DEV_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
