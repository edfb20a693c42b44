#!/usr/bin/env bash
# Every check of Korvane, as CI runs it:
#
#   bash scripts/run-tests.sh           every step of the table below
#   bash scripts/run-tests.sh --quick   build/release and its CTest tests labelled
#                                       fast only (under a minute on two cores),
#                                       for everyday work
#   bash scripts/run-tests.sh STEP...   the steps named, in the table's order
#
# Every build tree is a folder of build/, named in the table. Each step's
# output (configuring, compiling, the tests, the fuzzer) goes to its log,
# build/logs/STEP.log; the console shows the plan, one line as each step
# starts and ends, and for a step that failed what failed and the end of its
# log.
#
# Every package that the chosen steps need is checked first, and installed
# with apt-get when the script runs as root. Each step runs even when an
# earlier one failed. The last line is the verdict, "N passed, M failed,
# K skipped": every CTest test of each test tree counts once, as passed,
# failed or skipped (a test that skips itself, such as one that needs more
# address space than a sanitizer leaves), and every check script counts as
# one test; a build that fails counts as one failure, and its tests, which
# cannot run, not at all. The exit status is 0 only when nothing failed.
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

# The steps: name | minutes from an empty build tree | what it checks | the
# command. The minutes are those of a full run on this project's 2-core
# machine with nothing else running (docs/testing.md, Times); a busy machine
# takes longer, a tree already built far less.
# A new step is one more line; ctest_step DIR ARGS... configures DIR
# with ARGS, builds it and runs its CTest tests; script_step COMMAND... runs
# one check script.
step_table=(
    "tests|3|Release build and every CTest test, two of them under valgrind memcheck (build/release/)|ctest_step build/release -DCMAKE_BUILD_TYPE=Release -DKORVANE_MPI=OFF"
    "python|3|the Python package and every pytest test, against the program and the library of its tree (build/python/)|python_step build/python"
    "sanitizers|12|every CTest test under the address and undefined-behaviour sanitizers (build/asan/)|ctest_step build/asan -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON -DKORVANE_MPI=OFF"
    "reproducible|9|the same bits from four builds (scripts/check-repro.sh, build/repro-*/)|script_step bash scripts/check-repro.sh"
    "architectures|3|the same bits on aarch64, ppc64le and s390x, cross-built and run under QEMU (scripts/check-arch.sh, build/arch/)|script_step bash scripts/check-arch.sh"
    "install|1|the installed package, static and shared, through CMake and pkg-config (scripts/check-install.sh)|script_step bash scripts/check-install.sh build/release"
    "mpi|6|the distributed engine korvane-mpi on ScaLAPACK under mpirun on 1, 2 and 4 ranks: accuracy against the exact engine, its failures, its reader and .npy writer (build/mpi/)|ctest_step --tests=Mpi|DistributedIo build/mpi -DCMAKE_BUILD_TYPE=Release -DKORVANE_MPI=ON"
    "fuzz|5|60 s of libFuzzer on each target (the reader and the whole run, the Matrix Market and .npy readers, the command line's options and file names) from the committed corpora (scripts/fuzz.sh, build/fuzz/)|script_step bash scripts/fuzz.sh 60"
)

declare -A minutes what command
names=()
for row in "${step_table[@]}"; do
    IFS='|' read -r name step_minutes step_what step_command <<<"$row"
    names+=("$name")
    minutes[$name]=$step_minutes
    what[$name]=$step_what
    command[$name]=$step_command
done

usage() { echo "usage: bash scripts/run-tests.sh [--quick | STEP...]; steps: ${names[*]}" >&2; exit 2; }

steps=()
# --quick: the tests step with the fast label alone (tests/CMakeLists.txt).
quick=no
case "${1:-}" in
    "") steps=("${names[@]}") ;;
    --quick)
        [ $# -eq 1 ] || usage
        steps=("${names[0]}")
        quick=yes
        what[${names[0]}]="Release build and the CTest tests labelled fast (build/release/)"
        ;;
    -h|--help) sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"; echo "Steps: ${names[*]}"; exit 0 ;;
    -*) usage ;;
    *)
        for name in "${names[@]}"; do
            for wanted in "$@"; do
                [ "$wanted" = "$name" ] && steps+=("$name")
            done
        done
        for wanted in "$@"; do
            [ -n "${what[$wanted]+set}" ] || usage
        done
        ;;
esac

total=0
echo "Plan:"
for step in "${steps[@]}"; do
    printf '  %-13s %s (about %d min)\n' "$step" "${what[$step]}" "${minutes[$step]}"
    total=$((total + minutes[$step]))
done
echo "About $total minutes from empty build trees on two otherwise idle cores; longer on a busy"
echo "machine, far less for trees already built."
echo "Counted in the verdict: each CTest test, each pytest test, and each check script as one."
echo

# Everything the steps need, before the first of them starts.
packages=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
case " ${steps[*]} " in
    *" install "*) packages+=("pkg-config:command -v pkg-config") ;;
esac
case " ${steps[*]} " in
    *" reproducible "* | *" fuzz "*) packages+=("clang:command -v clang++") ;;
esac
case " ${steps[*]} " in
    *" architectures "*) packages+=("${ARCH_PACKAGES[@]}") ;;
esac
case " ${steps[*]} " in
    *" python "*) packages+=("${PYTHON_PACKAGES[@]}") ;;
esac
case " ${steps[*]} " in
    *" mpi "*) packages+=("${MPI_PACKAGES[@]}") ;;
esac
need_packages "${packages[@]}"
case " ${steps[*]} " in
    *" fuzz "*) need_fuzzer_runtime ;;
esac

mkdir -p build/logs
passed=0
failed=0
skipped=0
summary=()
log=

# result PASSED FAILED SKIPPED DETAIL: add to the verdict and to the summary,
# with the time since the step began.
result() {
    passed=$((passed + $1))
    failed=$((failed + $2))
    skipped=$((skipped + $3))
    step_detail=$4
}

# The end of the log, for a step that failed.
show_log_end() {
    echo "----- the end of $log -----"
    tail -n 30 "$log"
    echo "-----"
}

# ctest_step [--tests=REGEX] DIR CONFIGURE-ARGUMENTS...: configure and build
# DIR, then run its CTest tests (those whose names match REGEX) and count them.
ctest_step() {
    local only=()
    case $1 in
        --tests=*) only=(-R "${1#--tests=}"); shift ;;
    esac
    # The fast label runs two at a time: no fast test needs the machine to
    # itself.
    [ "$quick" = yes ] && only+=(-L fast -j2)
    local dir=$1
    shift
    if ! { cmake -S . -B "$dir" -DKORVANE_BUILD_TESTS=ON "$@" && cmake --build "$dir" -j2; } >>"$log" 2>&1; then
        result 0 1 0 "FAILED: the build of $dir"
        show_log_end
        return
    fi
    # One test at a time: the runs that allocate for huge orders need the
    # machine's address space and time to themselves.
    local from
    from=$(wc -l <"$log")
    ctest --test-dir "$dir" --output-on-failure "${only[@]}" >>"$log" 2>&1
    local status=$? line bad total skip
    # "100% tests passed, 0 tests failed out of 355"; the skipped ones are
    # among those that did not fail, listed as "  12 - Name (Skipped)".
    line=$(tail -n +"$from" "$log" | grep -Eo '[0-9]+ tests? failed out of [0-9]+' | tail -1)
    if [ -z "$line" ]; then
        result 0 1 0 "FAILED: ctest ran no tests in $dir (status $status)"
        show_log_end
        return
    fi
    read -r bad _ _ _ _ total <<<"$line"
    skip=$(tail -n +"$from" "$log" | grep -cE '^[[:space:]]+[0-9]+ - .* \((Skipped|Disabled)\)$')
    if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
        # ctest failed without a failing test: count the run as one failure.
        bad=1
        total=$((total + 1))
    fi
    result $((total - bad - skip)) "$bad" "$skip" \
        "$((total - bad - skip)) passed, $bad failed, $skip skipped of $total CTest tests in $dir"
    if [ "$bad" -ne 0 ]; then
        tail -n +"$from" "$log" | sed -n '/^The following tests FAILED:/,$p'
    fi
}

# python_step DIR: configure DIR with the Python package, build the package,
# the program and the dump tool it is compared with, and run the pytest
# suite, each test counted.
python_step() {
    local dir=$1 python
    if ! { cmake -S . -B "$dir" -DKORVANE_BUILD_TESTS=ON -DKORVANE_PYTHON=ON &&
        cmake --build "$dir" -j2 --target korvane_python korvane korvane_dump; } >>"$log" 2>&1; then
        result 0 1 0 "FAILED: the build of $dir"
        show_log_end
        return
    fi
    python=$(sed -n 's/^Python_EXECUTABLE:FILEPATH=//p' "$dir/CMakeCache.txt")
    local from
    from=$(wc -l <"$log")
    PYTHONPATH="$dir/python" KORVANE_BUILD_DIR="$dir" "$python" -m pytest -q -p no:cacheprovider \
        python/tests >>"$log" 2>&1
    local status=$? good bad skip
    # The last line: "3 failed, 117 passed, 2 skipped in 41.20s".
    read -r good bad skip < <(tail -1 "$log" | tr -d ',=' | awk '{
        for (i = 1; i < NF; ++i) {
            if ($(i + 1) ~ /^passed/) good += $i
            if ($(i + 1) ~ /^(failed|errors?)$/) bad += $i
            if ($(i + 1) ~ /^skipped/) skip += $i
        }
        print good + 0, bad + 0, skip + 0 }')
    if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
        # pytest failed without a failing test: count the run as one failure.
        bad=1
    fi
    result "$good" "$bad" "$skip" "$good passed, $bad failed, $skip skipped of the pytest tests, with $python"
    if [ "$bad" -ne 0 ]; then
        tail -n +"$from" "$log" | tail -n 40
    fi
}

# script_step COMMAND...: one check script, counted as one.
script_step() {
    if "$@" >>"$log" 2>&1; then
        result 1 0 0 "passed: $*"
    else
        result 0 1 0 "FAILED: $*"
        show_log_end
    fi
}

start=$SECONDS
for step in "${steps[@]}"; do
    step_start=$SECONDS
    log=build/logs/$step.log
    : >"$log"
    echo "===== $step, from $(date +%H:%M:%S): log in $log"
    read -r -a run <<<"${command[$step]}"
    "${run[@]}"
    summary+=("$(printf '%-13s %s (%d s)' "$step" "$step_detail" $((SECONDS - step_start)))")
    echo "${summary[-1]}"
done

echo
echo "===== summary ($(( (SECONDS - start + 30) / 60 )) min; logs in build/logs/) ====="
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
