#!/usr/bin/env bash
# Build Korvane with its tests in build/ and run every test, then the same in
# build-asan/ under the sanitizers, the reproducibility and install checks and
# a short fuzz run; exits non-zero when any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" \
    "valgrind:command -v valgrind"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=ON
cmake --build build -j2
ctest --test-dir build --output-on-failure
# The whole suite again under the address and undefined-behaviour
# sanitizers; the first error fails its test. Refused allocations come back
# as null, as they do without the sanitizer. Valgrind cannot run this build.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKORVANE_BUILD_TESTS=ON -DKORVANE_MEMCHECK=OFF \
    -DCMAKE_CXX_FLAGS="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build-asan -j2
ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 ctest --test-dir build-asan --output-on-failure
# The same bits from gcc -O0, gcc -O3 -march=native and clang -O2.
bash scripts/check-repro.sh
# Install from build/ and build the example consumer against the install.
bash scripts/check-install.sh build
# A bounded fuzz run of the reader and the whole run, from the committed corpus.
bash scripts/fuzz.sh 60
