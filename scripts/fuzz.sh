#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS [TARGET...]]: fuzz each TARGET for SECONDS (60 by
# default). The targets: fuzz_run, the matrix file reader and the whole run
# of the dialogue; fuzz_matrix_market and fuzz_npy, the command line's
# readers of Matrix Market and .npy files; fuzz_command_line, the whole run
# of the command line on arbitrary arguments, its options and the names of
# its input, results and picture. Without TARGET, all four in turn.
# Builds them in build/fuzz/ with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and starts each from its committed corpus in
# tests/fuzz/ (corpus/ for fuzz_run, corpus_matrix_market/, corpus_npy/ and
# corpus_command_line/), with its dictionary (command_line.dict for
# fuzz_command_line, korvane.dict for the others). New inputs go to
# build/fuzz/, never into the source tree.
#
# An input that crashes, leaks, trips a sanitizer or takes longer than the
# timeout fails the script and is left in build/fuzz/findings/. Add it to the
# target's corpus with the fix: the test suite replays every corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "clang:command -v clang++"
need_fuzzer_runtime

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(fuzz_run fuzz_matrix_market fuzz_npy fuzz_command_line)
fi
declare -A corpus=([fuzz_run]=corpus [fuzz_matrix_market]=corpus_matrix_market [fuzz_npy]=corpus_npy
    [fuzz_command_line]=corpus_command_line)
declare -A dictionary=([fuzz_run]=korvane.dict [fuzz_matrix_market]=korvane.dict [fuzz_npy]=korvane.dict
    [fuzz_command_line]=command_line.dict)
for target in "${targets[@]}"; do
    if [ -z "${corpus[$target]:-}" ]; then
        echo "fuzz.sh: unknown target $target (fuzz_run, fuzz_matrix_market, fuzz_npy or fuzz_command_line)" >&2
        exit 2
    fi
done

# The sanitizers and libFuzzer's coverage come from KORVANE_FUZZ (CMakeLists.txt).
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DKORVANE_BUILD_TESTS=ON -DKORVANE_FUZZ=ON -DKORVANE_MPI=OFF
cmake --build build/fuzz -j2 --target "${targets[@]}"

mkdir -p build/fuzz/findings
for target in "${targets[@]}"; do
    mkdir -p "build/fuzz/${corpus[$target]}"
    # A run of order 32 takes milliseconds, a read far less; the timeout only
    # catches a hang or a runaway loop, with room for a loaded machine.
    "build/fuzz/tests/$target" "build/fuzz/${corpus[$target]}" "tests/fuzz/${corpus[$target]}" \
        -dict="tests/fuzz/${dictionary[$target]}" -max_total_time="$seconds" -timeout=2 -max_len=4096 -rss_limit_mb=2048 \
        -artifact_prefix=build/fuzz/findings/ -print_final_stats=1
done
