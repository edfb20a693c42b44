#!/usr/bin/env bash
# Every check of Korvane, as CI runs it:
#
#   bash scripts/run-tests.sh           all the steps below
#   bash scripts/run-tests.sh --quick   the first step only, for everyday work
#
#   tests         build/: Release build, every CTest test (two of them under
#                 valgrind memcheck)
#   sanitizers    build-asan/: the same tests under AddressSanitizer and
#                 UndefinedBehaviorSanitizer (KORVANE_SANITIZE)
#   reproducible  four compilers and option sets give the same bits
#                 (scripts/check-repro.sh)
#   install       the installed package works through CMake and pkg-config
#                 (scripts/check-install.sh, from build/)
#   fuzz          a minute of libFuzzer on each target: the reader and the
#                 whole run, and the Matrix Market and .npy readers, from the
#                 committed corpora (scripts/fuzz.sh)
#
# Every package that the chosen steps need is checked first, and installed
# with apt-get when the script runs as root. Each step runs even when an
# earlier one failed. The last line is the verdict, "N passed, M failed",
# counting every CTest test of each test tree and each of the three check
# scripts as one; a build that fails counts as one failure, and its tests,
# which cannot run, not at all. The exit status is 0 only when nothing failed.
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

quick=false
case "${1:-}" in
    "") ;;
    --quick) quick=true ;;
    -h|--help) sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "usage: bash scripts/run-tests.sh [--quick]" >&2; exit 2 ;;
esac

# Minutes each step takes on a 2-core machine from an empty build tree (the
# whole run took 20 there before the reference tests; a tree already built
# takes a fraction of it).
if $quick; then
    steps=(tests)
else
    steps=(tests sanitizers reproducible install fuzz)
fi
declare -A minutes=([tests]=4 [sanitizers]=8 [reproducible]=7 [install]=1 [fuzz]=5)
declare -A what=(
    [tests]="build/: Release build and every CTest test"
    [sanitizers]="build-asan/: every CTest test under the address and undefined-behaviour sanitizers"
    [reproducible]="the same bits from four builds (scripts/check-repro.sh)"
    [install]="the installed package, through CMake and pkg-config (scripts/check-install.sh)"
    [fuzz]="60 s of libFuzzer for each of its three targets, from the committed corpora (scripts/fuzz.sh)"
)

total=0
echo "Plan:"
for step in "${steps[@]}"; do
    printf '  %-13s %s (about %d min)\n' "$step" "${what[$step]}" "${minutes[$step]}"
    total=$((total + minutes[$step]))
done
echo "About $total minutes from empty build trees. Counted in the verdict: each CTest test, and each check script as one."
echo

# Everything the steps need, before the first of them starts.
packages=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
$quick || packages+=("pkg-config:command -v pkg-config" "clang:command -v clang++")
need_packages "${packages[@]}"
$quick || need_fuzzer_runtime

passed=0
failed=0
summary=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# note STEP PASSED FAILED DETAIL: add to the verdict and to the summary,
# with the time since the step began.
note() {
    passed=$((passed + $2))
    failed=$((failed + $3))
    summary+=("$(printf '%-13s %s (%d s)' "$1" "$4" $((SECONDS - step_start)))")
}

# ctest_step STEP DIR CONFIGURE-ARGUMENTS...: configure and build DIR, then
# run its CTest tests and count them.
ctest_step() {
    local step=$1 dir=$2
    shift 2
    echo "===== $step: $dir ====="
    if ! cmake -S . -B "$dir" -DKORVANE_BUILD_TESTS=ON "$@" || ! cmake --build "$dir" -j2; then
        note "$step" 0 1 "FAILED: the build of $dir"
        return
    fi
    # One test at a time: the runs that allocate for huge orders need the
    # machine's address space and time to themselves.
    ctest --test-dir "$dir" --output-on-failure 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]} line bad total
    # "100% tests passed, 0 tests failed out of 355"
    line=$(grep -Eo '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
    if [ -z "$line" ]; then
        note "$step" 0 1 "FAILED: ctest ran no tests in $dir (status $status)"
        return
    fi
    read -r bad _ _ _ _ total <<<"$line"
    if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
        # ctest failed without a failing test: count the run as one failure.
        bad=1
        total=$((total + 1))
    fi
    note "$step" $((total - bad)) "$bad" "$((total - bad)) of $total CTest tests passed in $dir"
}

# script_step STEP COMMAND...: one check script, counted as one.
script_step() {
    local step=$1
    shift
    echo "===== $step: $* ====="
    if "$@"; then
        note "$step" 1 0 "passed: $*"
    else
        note "$step" 0 1 "FAILED: $*"
    fi
}

start=$SECONDS
for step in "${steps[@]}"; do
    step_start=$SECONDS
    case "$step" in
        tests) ctest_step tests build -DCMAKE_BUILD_TYPE=Release ;;
        sanitizers) ctest_step sanitizers build-asan -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON ;;
        reproducible) script_step reproducible bash scripts/check-repro.sh ;;
        install) script_step install bash scripts/check-install.sh build ;;
        fuzz) script_step fuzz bash scripts/fuzz.sh 60 ;;
    esac
done

echo
echo "===== summary ($(( (SECONDS - start + 30) / 60 )) min) ====="
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
