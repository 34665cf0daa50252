# make run:  install what is missing, build, start the app
# make screenshots: pictures of the real window on a sample library, in $(BUILD_DIR)/screenshots
# make test: install what is missing, build, run every test (ctest)
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench screenshots clean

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
	bash bench/run-cards-bench.sh

screenshots: build
	QUORIVANE_DASHBOARD=$(abspath $(BUILD_DIR))/quorivane-dashboard \
	QUORIVANE_MAKE_LIBRARY=$(abspath $(BUILD_DIR))/quorivane-make-library \
	  tests/e2e/run-in-session.sh node tools/screenshots.mjs $(BUILD_DIR)/screenshots

clean:
	rm -rf $(BUILD_DIR)
