# Two commands do all the set-up on a fresh Debian 12 machine:
#   make run    installs what is missing, builds and starts Kavrit
#   make test   installs what is missing (with the pinned agent CLIs the tests run), builds
#               and runs every test
PRESET ?= dev
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: setup agent-clis run test bench install build clean

setup:
	@scripts/setup

# The real claude, codex and gemini for the tests only, in build/agent-clis.
agent-clis:
	@scripts/agent-clis build/agent-clis

run: setup
	@[ -f build/release/build.ninja ] || cmake --preset release
	cmake --build build/release --target kavrit -j $(JOBS)
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  build/release/app/kavrit; \
	else \
	  echo "No display found: starting Kavrit under Xvfb (xvfb-run)."; \
	  xvfb-run -a -s "-screen 0 1600x1000x24" build/release/app/kavrit; \
	fi

test: setup agent-clis
	@[ -f build/$(PRESET)/build.ninja ] || cmake --preset $(PRESET)
	cmake --build build/$(PRESET) -j $(JOBS)
	@if [ -n "$$DISPLAY" ]; then \
	  ctest --test-dir build/$(PRESET) --output-on-failure --no-tests=error -j $(JOBS); \
	else \
	  xvfb-run -a -s "-screen 0 1600x1000x24" \
	    ctest --test-dir build/$(PRESET) --output-on-failure --no-tests=error -j $(JOBS); \
	fi

bench: setup
	@[ -f build/release/build.ninja ] || cmake --preset release
	cmake --build build/release -j $(JOBS)
	@for b in build/release/bench/bench_*; do echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b || exit 1; done

install: setup
	@[ -f build/release/build.ninja ] || cmake --preset release
	cmake --build build/release -j $(JOBS)
	cmake --install build/release --prefix $(PREFIX)

clean:
	rm -rf build
