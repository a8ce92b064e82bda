# make run: install what is missing, build, open the program on the default workspace.
# make test: install what is missing, build the test build (sanitizers on) and run every test tier.
JOBS ?= $(shell nproc)

.PHONY: run test build build-test deps format bench clean

deps:
	bash scripts/install-deps

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

run: build
	./build/brask-loft

build-test: deps
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVUSK_TESTS=ON -DVUSK_SANITIZE=ON
	cmake --build build-test -j $(JOBS)

test: build-test
	cd build-test && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build build --target bench -j $(JOBS)

format:
	find app libs mcp tests bench tools -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf build build-test
