#!/usr/bin/env bash
# Build Korvane with its tests in build/ and run every test; exits non-zero
# when the build or any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

need_packages "${BUILD_PACKAGES[@]}" \
    "libgtest-dev:test -f /usr/include/gtest/gtest.h" \
    "valgrind:command -v valgrind"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=ON
cmake --build build -j2
ctest --test-dir build --output-on-failure
# Install from build/ and build the example consumer against the install.
bash scripts/check-install.sh build
