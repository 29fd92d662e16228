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
# when several processes share the machine. All targets work in a tmpfs
# folder (/dev/shm) when there is one.
FUZZ_JOBS ?= 4
FUZZ_FILE_TARGETS := msgbase_files_fuzz data_store_fuzz config_db_fuzz cipher_stream_fuzz containers_fuzz \
  ini_files_fuzz message_records_fuzz folder_tabs_fuzz
# Extra options for a build folder's first configuration (CI: -DPELLAM_WERROR=ON).
CMAKE_ARGS  ?=
CMAKE_GEN   := -G Ninja

.PHONY: all deps test-deps configure build run test test-asan bench fuzz clean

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

$(BUILD_ASAN)/build.ninja: | test-deps
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DPELLAM_SANITIZE=ON -DPELLAM_BENCH=OFF $(CMAKE_ARGS)

test-asan: test-deps $(BUILD_ASAN)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -j $(JOBS) --output-on-failure --timeout 900

bench: build
	@failed=""; for b in $(BUILD)/bench/*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; \
	  echo "== $$b"; "$$b" || failed="$$failed $$(basename $$b)"; done; \
	  if [ -n "$$failed" ]; then echo "failed benchmarks:$$failed"; exit 1; fi

$(BUILD_FUZZ)/build.ninja: | test-deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPELLAM_FUZZ=ON -DPELLAM_GUI=OFF -DPELLAM_BENCH=OFF

fuzz: test-deps $(BUILD_FUZZ)/build.ninja
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@set -e; tmp=$$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo $${TMPDIR:-/tmp}); \
	for f in $(BUILD_FUZZ)/fuzz/*; do \
	  [ -f "$$f" ] && [ -x "$$f" ] || continue; n=$$(basename $$f); \
	  mkdir -p $(BUILD_FUZZ)/corpus/$$n; \
	  seeds=""; [ -d fuzz/corpus/$$n ] && seeds=$(CURDIR)/fuzz/corpus/$$n; \
	  jobs=1; case " $(FUZZ_FILE_TARGETS) " in *" $$n "*) jobs=$(FUZZ_JOBS);; esac; \
	  logs=$(CURDIR)/$(BUILD_FUZZ)/logs/$$n; rm -rf $$logs; mkdir -p $$logs; \
	  if [ -n "$(FUZZ_RUNS)" ]; then \
	    div=$$(awk -v n=$$n '$$1 == n { print $$2 }' fuzz/slow-targets.txt); runs=$$(( $(FUZZ_RUNS) / $${div:-1} )); \
	    echo "== $$n for $$runs runs in $$jobs process(es)"; \
	    rm -rf $(BUILD_FUZZ)/runs/$$n; pids=""; \
	    for j in $$(seq 1 $$jobs); do \
	      mkdir -p $(BUILD_FUZZ)/runs/$$n/$$j; \
	      ( cd $$logs && TMPDIR=$$tmp "$(CURDIR)/$$f" -runs=$$runs -seed=$$j \
	          $(CURDIR)/$(BUILD_FUZZ)/runs/$$n/$$j $$seeds > fuzz-$$j.log 2>&1 ) & pids="$$pids $$!"; \
	    done; \
	    failed=0; for p in $$pids; do wait $$p || failed=1; done; \
	  else \
	    echo "== $$n for $(FUZZ_SECONDS)s in $$jobs process(es)"; \
	    failed=0; ( cd $$logs && TMPDIR=$$tmp "$(CURDIR)/$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	        $$( [ $$jobs -gt 1 ] && echo -jobs=$$jobs -workers=$$jobs ) \
	        $(CURDIR)/$(BUILD_FUZZ)/corpus/$$n $$seeds > fuzz.log 2>&1 ) || failed=1; \
	  fi; \
	  tail -n 3 $$logs/*.log; \
	  if [ $$failed -ne 0 ]; then echo "== $$n failed: logs and inputs in $$logs"; exit 1; fi; \
	done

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
