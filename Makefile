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

# make bench: an optimised build without sanitizers (with the harness and the desktop program the whole-program
# benchmarks drive), then every benchmark, and a table of their figures in build-bench/bench/results/table.md.
bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVUSK_TESTS=ON -DVUSK_SANITIZE=OFF -DCMAKE_CXX_FLAGS=-w
	cmake --build build-bench --target bench brask-loft-harness brask-loft dictionary-packs -j $(JOBS)
	bash bench/run-all.sh build-bench

format:
	find app libs mcp tests bench tools -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf build build-test
