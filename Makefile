# make run: install what is missing, build, start the program against the scanner simulator.
# make check: install what is missing, build, run every test (window tests under Xvfb).
# make format: lay out every C++ file in the project's style.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run check clean format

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

clean:
	rm -rf $(BUILD)
