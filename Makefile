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

# Every benchmark, then one table of their figures (bench/summary.mjs).
bench: build
	node bench/summary.mjs --build-dir $(BUILD_DIR)

screenshots: build
	QUORIVANE_DASHBOARD=$(abspath $(BUILD_DIR))/quorivane-dashboard \
	QUORIVANE_MAKE_LIBRARY=$(abspath $(BUILD_DIR))/quorivane-make-library \
	  tests/e2e/run-in-session.sh node tools/screenshots.mjs $(BUILD_DIR)/screenshots

# make install: installs the build under PREFIX, honouring DESTDIR; it builds only when
#   nothing is built, so that `sudo make install` leaves the build folder to its owner
# make package: a Debian package in $(BUILD_DIR)
# make demo: the app on a demo library of its own, with settings of its own (both kept in
#   $(BUILD_DIR); delete the library folder for a fresh one)
PREFIX ?= /usr/local
DEMO_LIBRARY ?= $(BUILD_DIR)/demo-library
DEMO_SETTINGS ?= $(BUILD_DIR)/demo-config
.PHONY: install package demo

install:
	@[ -x $(BUILD_DIR)/quorivane-dashboard ] || $(MAKE) build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

package: build
	cpack --config $(BUILD_DIR)/CPackConfig.cmake

demo: build
	QUORIVANE_CALL=$(abspath $(BUILD_DIR))/quorivane-call \
	  bash tools/make-demo-library.sh $(DEMO_LIBRARY) $(DEMO_SETTINGS)
	XDG_CONFIG_HOME=$(abspath $(DEMO_SETTINGS)) $(abspath $(BUILD_DIR))/quorivane-dashboard

clean:
	rm -rf $(BUILD_DIR)
