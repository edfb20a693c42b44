#!/usr/bin/env bash
# The two guards of the solver's arithmetic stop what they must:
#   - solver/arithmetic_guard.cpp does not compile with x87 arithmetic (32-bit
#     x86 without SSE2, or -mfpmath=387) or where the compiler says the
#     fast-math family is on, and does with SSE2; the family itself is never
#     passed to a compiler here: its macros (__FAST_MATH__,
#     __FINITE_MATH_ONLY__) are defined by hand, which is all the guard reads;
#   - scripts/check-solver-arithmetic.sh finds, in a small library and compile
#     database made for the purpose, each call of exp, hypot and the complex
#     division, and each command that contracts or computes in x87, and passes a
#     library that calls only sqrt, ldexp and fabs.
#
#   bash tests/arithmetic_checks.sh SOURCE_DIR      (CXX and NM as for the check)
set -euo pipefail
source_dir=$1
cxx=${CXX:-g++}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# flags : must compile (yes/no)
guard_cases=("-O2:yes" "-O3 -D__FAST_MATH__=1:no" "-D__FINITE_MATH_ONLY__=1:no")
case "$("$cxx" -dumpmachine)" in
    x86_64-* | i?86-*)
        guard_cases+=("-mfpmath=387:no" "-m32 -mfpmath=387:no" "-m32 -msse2 -mfpmath=sse:yes") ;;
esac
for c in "${guard_cases[@]}"; do
    flags=${c%:*}
    # shellcheck disable=SC2086 # the flags are words
    if "$cxx" -std=c++17 $flags -fsyntax-only "$source_dir/solver/arithmetic_guard.cpp" 2>/dev/null; then
        [ "${c##*:}" = yes ] || fail "the guard compiled with $flags"
    else
        [ "${c##*:}" = no ] || fail "the guard stopped $flags"
    fi
done

# library SOURCE COMMAND...: a one-file "solver" in $dir/NAME and its compile database.
library() {
    local name=$1 source=$2
    shift 2
    mkdir -p "$dir/$name/solver"
    printf '%s\n' "$source" >"$dir/$name/f.cpp"
    "$cxx" -std=c++17 -O2 -ffp-contract=off -c "$dir/$name/f.cpp" -o "$dir/$name/f.o"
    ar rc "$dir/$name/solver/libkorvane_solver.a" "$dir/$name/f.o"
    {
        echo "["
        local first=true command
        for command in "$@"; do
            $first || echo ","
            first=false
            printf '{\n  "directory": "%s",\n  "command": "%s -c %s/f.cpp",\n  "file": "f.cpp"\n}\n' \
                "$dir" "$command" "$dir/$name"
        done
        echo "]"
    } >"$dir/$name/compile_commands.json"
}

library clean '#include <cmath>
double f(double x) { return std::sqrt(x) + std::ldexp(std::fabs(x), 3); }' \
    "g++ -O3 -ffp-contract=off"
bash "$source_dir/scripts/check-solver-arithmetic.sh" "$dir/clean" >"$dir/clean.log" ||
    fail "the check refused a clean library: $(cat "$dir/clean.log")"

library faulty '#include <cmath>
#include <complex>
double f(double x) { return std::exp(x) + std::hypot(x, 2.0) + std::sqrt(x); }
std::complex<double> g(std::complex<double> a, std::complex<double> b) { return a / b; }' \
    "g++ -O3 -ffp-contract=off" "g++ -ffp-contract=off -O2 -ffp-contract=fast" "g++ -ffp-contract=off -mfpmath=387"
if bash "$source_dir/scripts/check-solver-arithmetic.sh" "$dir/faulty" >"$dir/faulty.log"; then
    fail "the check passed a faulty library"
fi
for finding in "NOT EXACT: the solver calls exp" "NOT EXACT: the solver calls hypot" \
    "NOT EXACT: the solver calls __divdc3" "NOT OFF: .*-ffp-contract=fast" "REORDERS: .*-mfpmath=387"; do
    grep -q -- "$finding" "$dir/faulty.log" || fail "not found: $finding"
done
if grep -q "calls sqrt" "$dir/faulty.log"; then
    fail "sqrt reported"
fi

echo "arithmetic checks: ${#guard_cases[@]} guard cases, 2 libraries, $failures failure(s)"
[ "$failures" -eq 0 ]
