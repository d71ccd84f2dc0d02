# The two commands of a fresh machine: `make run` (the calendar) and
# `make test` (all tests).  Both install what they miss first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# `make fuzz`: seconds for each fuzz target.
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
# The data directory of `make run`: TULVO when set, else ~/.tulvo.
DATA_DIR   := $(if $(TULVO),$(TULVO),$(HOME)/.tulvo)

.PHONY: run test build bench install clean fuzz screenshots

run:
	@sh scripts/prereqs.sh run
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tulvo >/dev/null
	@sh scripts/seed-data.sh "$(DATA_DIR)"
	@TULVO="$(DATA_DIR)" ./$(BUILD)/tulvo

build:
	@sh scripts/prereqs.sh run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Every test twice: as built for users, then under AddressSanitizer and
# UndefinedBehaviorSanitizer, the e2e tests too (their harness gives the
# program the sanitizer settings it needs beside libfaketime).
test:
	@sh scripts/prereqs.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTULVO_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTULVO_SANITIZE=ON -DTULVO_TESTS=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	sh fuzz/run.sh check $(FUZZ_BUILD)

# Each fuzz target for FUZZ_SECONDS, several at a time (fuzz/README.md).
fuzz:
	@sh scripts/prereqs.sh fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(JOBS) sh fuzz/run.sh fuzz $(FUZZ_BUILD)

# The README's pictures of the three screens, into docs/ (needs tmux, aha
# and headless Chromium, installed first).
screenshots:
	@sh scripts/prereqs.sh screenshots
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tulvo >/dev/null
	@bash scripts/screenshots.sh ./$(BUILD)/tulvo docs

bench: build
	@sh scripts/prereqs.sh bench
	@sh bench/run.sh ./$(BUILD)/tulvo

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
