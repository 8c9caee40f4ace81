# Front door: `make run` and `make test` set everything up on a fresh machine.
JOBS ?= $(shell nproc)
# WERROR=ON turns every warning into an error (CI does so).
WERROR ?= OFF

.PHONY: deps configure build run test bench fuzz test-sanitize screenshot package clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake --preset default -DDRAVEMOT_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

run: build
	@bash scripts/run.sh

test: build
	@ctest --preset default
	@bash tests/fuzz/run.sh build/fuzz short

test-sanitize: deps
	@cmake --preset sanitize -DDRAVEMOT_WERROR=$(WERROR) >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)
	@ctest --preset sanitize

bench: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@bash bench/run.sh build/release

fuzz: deps
	@bash tests/fuzz/run.sh build/fuzz long

screenshot: build
	@bash scripts/screenshot.sh

package: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@cd build/release && cpack -G DEB
	@ls build/release/package/*.deb

clean:
	rm -rf build
