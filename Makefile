# make run: install what is missing, build, start the program against the scanner simulator.
# make check: install what is missing, build, run every test (window tests under Xvfb).
# make format: lay out every C++ file in the project's style.
# make fuzz: build the merge's fuzz target with clang (installed if missing) and run it FUZZ_SECONDS.
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1

.PHONY: deps build run check clean format fuzz

deps:
	tools/setup.sh

build: deps
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	tools/run.sh $(BUILD)

check: build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1920x1200x24" ctest --output-on-failure -j $(JOBS)

# Applies .clang-format to every C++ file of the project (needs clang-format: apt-get install clang-format).
format:
	clang-format -i --style=file $$(git ls-files '*.cpp' '*.h')

fuzz:
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
