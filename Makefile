# make run:  install what is missing, build, start the app
# make test: install what is missing, build, run every test (ctest)
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench clean

deps:
	@bash tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/quorivane-dashboard

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --timeout 600

# The scan benchmark writes (once) a large sample library, which the bridge benchmark then
# scans through the real window for its large answer.
bench: build
	./$(BUILD_DIR)/bench/quorivane-scan-bench
	bash bench/run-bridge-bench.sh --big-command scan_structure \
	  --root-folder $${TMPDIR:-/tmp}/quorivane-scan-bench-library

clean:
	rm -rf $(BUILD_DIR)
