# SPDX-License-Identifier: GPL-3.0-or-later
# Front door: `make run` and `make test` set everything up on a fresh machine.
JOBS ?= $(shell nproc)
# WERROR=ON turns every warning into an error (CI does so).
WERROR ?= OFF
DEPS = bash scripts/install-deps.sh
# The package test (DRAVEMOT_PACKAGE_TEST=1, as in CI) needs the packaging tools too.
TEST_DEPS = test $(if $(filter 1,$(DRAVEMOT_PACKAGE_TEST)),package)

.PHONY: deps configure build run test bench fuzz test-sanitize screenshot package clean

# Everything any command here needs.
deps:
	@$(DEPS) run test package

configure:
	@$(DEPS) run
	@cmake --preset default -DDRAVEMOT_WERROR=$(WERROR) >/dev/null

build: configure
	@$(DEPS) $(TEST_DEPS)
	@cmake --build --preset default -j $(JOBS)

# Only what the run starts: the window, the virtual phone and its sample image.
run: configure
	@cmake --build --preset default -j $(JOBS) --target dravemot dravemot-phonesim dravemot_phonesim_sample
	@bash scripts/run.sh

test: build
	@ctest --preset default
	@bash tests/fuzz/run.sh build/fuzz short

test-sanitize:
	@$(DEPS) test
	@cmake --preset sanitize -DDRAVEMOT_WERROR=$(WERROR) >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)
	@ctest --preset sanitize

bench:
	@$(DEPS) run
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@bash bench/run.sh build/release

fuzz:
	@$(DEPS) test
	@bash tests/fuzz/run.sh build/fuzz long

screenshot: configure
	@cmake --build --preset default -j $(JOBS) --target dravemot-screenshot
	@bash scripts/screenshot.sh

# Through debian/, in a copy of the tree: the .deb files land in build/package.
package:
	@$(DEPS) package
	@bash packaging/build-deb.sh build/package

clean:
	rm -rf build
