# make run: install what is missing, build, start the program against the scanner simulator.
# make check: install what is missing, build, run every test (window tests under Xvfb).
# make format: lay out every C++ file in the project's style; make format-check: fail where one is not.
# make package: a Debian package of the program (build/ostrelscan_VERSION_ARCH.deb).
# make fuzz: build the merge's fuzz target with clang (installed if missing) and run it FUZZ_SECONDS.
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1

.PHONY: deps build run check clean format format-check package fuzz

deps:
	tools/setup.sh

build: deps
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	tools/run.sh $(BUILD)

check: build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1920x1200x24" ctest --output-on-failure -j $(JOBS)

# Applies .clang-format to every C++ file of the project (tools/setup.sh installs clang-format).
format:
	clang-format -i --style=file $$(git ls-files '*.cpp' '*.h')

# Changes nothing; names every file that make format would change.
format-check: deps
	clang-format --dry-run --Werror --style=file $$(git ls-files '*.cpp' '*.h')

package: build
	cd $(BUILD) && cpack -G DEB

fuzz:
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
