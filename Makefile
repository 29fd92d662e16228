# Front door of the build. `make run` and `make test` set up a fresh machine
# themselves: they install what is missing, configure, build and go.

JOBS        ?= $(shell nproc)
BUILD       ?= build
BUILD_ASAN  ?= build-asan
BUILD_FUZZ  ?= build-fuzz
FUZZ_SECONDS ?= 60
# FUZZ_RUNS set: a fixed number of runs from a fixed seed over the committed seeds,
# writing new inputs to a fresh folder of the build (repeatable, for CI). The
# slow targets run the fraction of it that fuzz/slow-targets.txt gives them.
FUZZ_RUNS   ?=
# Targets that read stored file formats run in FUZZ_JOBS processes at once
# (-jobs/-workers; with FUZZ_RUNS one process per seed): some faults show only
# when several processes share the machine. The targets' temporary files go
# to a fresh folder of the run in the fuzz build folder, removed at its end;
# scripts/fuzz-run.sh runs several targets at once (FUZZ_PARALLEL, default
# two thirds of the processors).
FUZZ_JOBS ?= 4
FUZZ_FILE_TARGETS := msgbase_files_fuzz data_store_fuzz config_db_fuzz cipher_stream_fuzz containers_fuzz \
  ini_files_fuzz message_records_fuzz folder_tabs_fuzz addrbook_file_fuzz archive_items_fuzz import_stores_fuzz
# Extra options for a build folder's first configuration (CI: -DPELLAM_WERROR=ON).
CMAKE_ARGS  ?=
CMAKE_GEN   := -G Ninja

.PHONY: all deps test-deps configure build run test test-asan bench bench-smoke fuzz clean

all: build

# What the program needs to build and run; test-deps adds what the tests need.
deps:
	@bash scripts/install-deps.sh

test-deps:
	@bash scripts/install-deps.sh --test

CONFIGURE = cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

$(BUILD)/build.ninja: | deps
	$(CONFIGURE)

configure: deps $(BUILD)/build.ninja

# make run builds the program and nothing else; make test builds the rest.
run: configure
	cmake --build $(BUILD) --target pellam -j $(JOBS)
	./$(BUILD)/bin/pellam

# A build folder first configured without the test packages finds them now.
build: test-deps
	@if [ -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) > /dev/null; else $(CONFIGURE); fi
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest -j $(JOBS) --output-on-failure --timeout 600 --no-tests=error

# The sanitizer build leaves the browser-hosted view out: the web engine's
# libraries, once linked, leave allocations at exit that the leak checker
# reports without a frame to suppress them by, and its tests skip there anyway
# (the engine's own process is not instrumented).
$(BUILD_ASAN)/build.ninja: | test-deps
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DPELLAM_SANITIZE=ON -DPELLAM_BENCH=OFF -DPELLAM_WEBENGINE=OFF $(CMAKE_ARGS)

test-asan: test-deps $(BUILD_ASAN)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -j $(JOBS) --output-on-failure --timeout 900

# Every benchmark; one that misses a goal or cannot do its work fails the run.
bench: build
	scripts/run-benches.sh $(BUILD)

# Every benchmark once at a small size, so that none rots (CI runs it); goals
# are judged by the full run above.
bench-smoke: build
	scripts/run-benches.sh --smoke $(BUILD)

$(BUILD_FUZZ)/build.ninja: | test-deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPELLAM_FUZZ=ON -DPELLAM_GUI=OFF -DPELLAM_BENCH=OFF -DPELLAM_DEBUG_LINES=ON

fuzz: test-deps $(BUILD_FUZZ)/build.ninja
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	FUZZ_RUNS="$(FUZZ_RUNS)" FUZZ_SECONDS="$(FUZZ_SECONDS)" FUZZ_JOBS="$(FUZZ_JOBS)" \
	  FUZZ_FILE_TARGETS="$(FUZZ_FILE_TARGETS)" scripts/fuzz-run.sh $(BUILD_FUZZ)

# Build folders hold no user data: the program keeps its working directory in
# ~/.local/share/pellam. A MAIL/ folder beside a built program is the portable
# layout of an older build, so clean leaves it and says what to do.
clean:
	@for d in $(BUILD) $(BUILD_ASAN); do \
	  if [ -d "$$d/bin/MAIL" ]; then \
	    echo "$$d/bin/MAIL holds the mail and the key token of an older build: nothing removed."; \
	    echo "Move it to $${XDG_DATA_HOME:-$$HOME/.local/share}/pellam (and $$d/bin/global.ini to"; \
	    echo "$${XDG_CONFIG_HOME:-$$HOME/.config}/pellam/), then run make clean again."; \
	    exit 1; \
	  fi; \
	done
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
