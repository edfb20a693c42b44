#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS]: fuzz the matrix file reader and the whole run for
# SECONDS (60 by default). Builds fuzz_run in build/fuzz/ with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, and starts from
# the committed corpus in tests/fuzz/corpus/. New inputs go to
# build/fuzz/corpus/, never into the source tree.
#
# An input that crashes, leaks, trips a sanitizer or takes longer than the
# timeout fails the script and is left in build/fuzz/findings/. Add it to
# tests/fuzz/corpus/ with the fix: the test suite replays that corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "clang:command -v clang++"
need_fuzzer_runtime

seconds=${1:-60}
# The sanitizers and libFuzzer's coverage come from KORVANE_FUZZ (CMakeLists.txt).
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DKORVANE_BUILD_TESTS=ON -DKORVANE_FUZZ=ON
cmake --build build/fuzz -j2 --target fuzz_run

mkdir -p build/fuzz/corpus build/fuzz/findings
# A run of order 32 takes milliseconds; the timeout only catches a hang or a
# runaway loop, with room for a loaded machine.
build/fuzz/tests/fuzz_run build/fuzz/corpus tests/fuzz/corpus \
    -dict=tests/fuzz/korvane.dict -max_total_time="$seconds" -timeout=2 -max_len=4096 -rss_limit_mb=2048 \
    -artifact_prefix=build/fuzz/findings/ -print_final_stats=1
