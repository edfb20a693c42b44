#!/usr/bin/env bash
# The two guards of the solver's arithmetic, as far as they can be run
# without giving a compiler any option that reorders, contracts or computes
# in a wider format (none is ever passed here, not even to a syntax check):
#   - solver/arithmetic_guard.cpp compiles with the options the project
#     gives, on 32-bit x86 with -msse2 -mfpmath=sse too;
#   - scripts/check-solver-arithmetic.sh finds, in a small library and compile
#     database made for the purpose, each call of exp, hypot and the complex
#     division, and each compile command that does not end its contraction
#     options with -ffp-contract=off, and passes a library that calls only
#     sqrt, ldexp and fabs.
#
#   bash tests/solver/arithmetic_checks.sh SOURCE_DIR      (CXX and NM as for the check)
set -euo pipefail
source_dir=$1
cxx=${CXX:-g++}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The option sets the guard must let through.
guard_cases=("-O2 -ffp-contract=off" "-O3 -ffp-contract=off")
case "$("$cxx" -dumpmachine)" in
    x86_64-* | i?86-*) guard_cases+=("-m32 -msse2 -mfpmath=sse -ffp-contract=off") ;;
esac
for flags in "${guard_cases[@]}"; do
    # shellcheck disable=SC2086 # the flags are words
    "$cxx" -std=c++17 $flags -fsyntax-only "$source_dir/solver/arithmetic_guard.cpp" 2>/dev/null ||
        fail "the guard stopped $flags"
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
    "g++ -O3 -ffp-contract=off" "g++ -O2"
if bash "$source_dir/scripts/check-solver-arithmetic.sh" "$dir/faulty" >"$dir/faulty.log"; then
    fail "the check passed a faulty library"
fi
for finding in "NOT EXACT: the solver calls exp" "NOT EXACT: the solver calls hypot" \
    "NOT EXACT: the solver calls __divdc3" "NOT OFF: .*no -ffp-contract"; do
    grep -q -- "$finding" "$dir/faulty.log" || fail "not found: $finding"
done
if grep -q "calls sqrt" "$dir/faulty.log"; then
    fail "sqrt reported"
fi

echo "arithmetic checks: ${#guard_cases[@]} guard cases, 2 libraries, $failures failure(s)"
[ "$failures" -eq 0 ]
