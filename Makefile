# The two commands of a fresh machine: `make run` (the calendar) and
# `make test` (all tests).  Both install what they miss first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
# The data directory of `make run`: TULVO when set, else ~/.tulvo.
DATA_DIR   := $(if $(TULVO),$(TULVO),$(HOME)/.tulvo)

.PHONY: run test build bench install clean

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

test:
	@sh scripts/prereqs.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTULVO_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTULVO_SANITIZE=ON -DTULVO_TESTS=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target tulvo_tests
	cd $(ASAN_BUILD) && ctest --output-on-failure -LE e2e -j $(JOBS)

bench: build
	@sh bench/run.sh ./$(BUILD)/tulvo

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
