# Two entry points for a fresh Debian 12 machine:
#   make run   installs what is missing, builds and starts Zelvoft
#   make test  the same set-up, then every suite: ctest, Vitest and the end-to-end tests
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test test-native test-frontend test-e2e bench clean

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/zelvoft

test: build
	$(MAKE) --no-print-directory test-native test-frontend test-e2e

test-native:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The cases against the device simulator keep a device's timing, so they run after the rest,
# not beside a machine full of other test workers.
test-frontend:
	npx vitest run --exclude '**/*.devsim.test.ts'
	ZELVOFT_BIN=$(abspath $(BUILD))/zelvoft npx vitest run devsim

test-e2e:
	ZELVOFT_BIN=$(abspath $(BUILD))/zelvoft node --experimental-websocket --test --test-concurrency=1 e2e/

bench: build
	cmake --build $(BUILD) --target benchmarks
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) dist
