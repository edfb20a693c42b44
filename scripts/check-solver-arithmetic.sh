#!/usr/bin/env bash
# The solver's arithmetic, as built in BUILD_DIR, is what its bits rest on:
#
#   bash scripts/check-solver-arithmetic.sh BUILD_DIR [LIBRARY]
#
# 1. Every compile command of BUILD_DIR (its compile_commands.json) ends its
#    -ffp-contract options with -ffp-contract=off, and none has an option of
#    the fast-math family or x87 arithmetic.
# 2. The solver library (LIBRARY, default BUILD_DIR/solver/libkorvane_solver.a)
#    calls no function of the math library but those whose result IEEE 754
#    fixes to the bit: sqrt, scaling by a power of two, sign, magnitude,
#    larger and smaller, rounding to a whole number. exp, log, pow, hypot,
#    sin and the like are rounded differently by every math library, and the
#    complex multiplication and division of the compiler's run-time library
#    (__muldc3, __divdc3) by its own formulas; none of them may appear.
#
# The library's undefined symbols are read with NM (default nm; a cross
# build's own nm for another architecture); the names of the math library are
# those that the C++ compiler's libm.so.6 defines (CXX, default g++). Run by
# CTest (test solver_arithmetic) and by scripts/check-arch.sh for each cross
# build. Exits non-zero on any finding.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: bash scripts/check-solver-arithmetic.sh BUILD_DIR [LIBRARY]" >&2
    exit 2
fi
build=$1
library=${2:-$build/solver/libkorvane_solver.a}
nm=${NM:-nm}
cxx=${CXX:-g++}
findings=0

# The exactly rounded ones, and the classifications a compiler may call.
allowed="sqrt ldexp scalbn scalbln frexp ilogb logb copysign fabs fmax fmin
floor ceil trunc round rint nearbyint nextafter __isnan __isinf __finite
__fpclassify __signbit"

commands="$build/compile_commands.json"
if [ ! -s "$commands" ]; then
    echo "check-solver-arithmetic: no $commands (configure with CMAKE_EXPORT_COMPILE_COMMANDS)" >&2
    exit 1
fi
count=0
while IFS= read -r line; do
    count=$((count + 1))
    source=$(sed -E 's/.* -c ([^ "]*).*/\1/' <<<"$line")
    last_contract=$(grep -oE -- '-ffp-contract=[a-z]+' <<<"$line" | tail -1 || true)
    if [ "$last_contract" != "-ffp-contract=off" ]; then
        echo "NOT OFF: ${source}: ${last_contract:-no -ffp-contract} in its compile command"
        findings=$((findings + 1))
    fi
    bad=$(grep -oE -- ' -(Ofast|ffast-math|funsafe-math-optimizations|fassociative-math|freciprocal-math|ffinite-math-only|fno-signed-zeros|fno-trapping-math|fcx-limited-range|mfpmath=387|mdaz-ftz)( |$)' <<<"$line" | tr -d ' ' | tr '\n' ' ' || true)
    if [ -n "$bad" ]; then
        echo "REORDERS: ${source}: $bad"
        findings=$((findings + 1))
    fi
done < <(grep -E '^ *"command":' "$commands")
if [ "$count" -eq 0 ]; then
    echo "check-solver-arithmetic: no compile command in $commands" >&2
    exit 1
fi

libm=$("$cxx" -print-file-name=libm.so.6)
if [ ! -f "$libm" ]; then
    echo "check-solver-arithmetic: libm.so.6 of $cxx not found" >&2
    exit 1
fi
math_names=$("$nm" -D --defined-only "$libm" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
called=$("$nm" -u "$library" | awk 'NF >= 2 {print $NF}' | sed 's/@.*//' | sort -u)
used=()
for name in $called; do
    if [[ $name =~ ^__(mul|div)[sdxt]c3$ ]] || grep -qxF -- "$name" <<<"$math_names"; then
        used+=("$name")
        if ! grep -qw -- "$name" <<<"$allowed"; then
            echo "NOT EXACT: the solver calls $name"
            findings=$((findings + 1))
        fi
    fi
done

echo "solver arithmetic: $count compile commands in $build, math functions called by" \
    "$(basename "$library"): ${used[*]:-none}; $findings finding(s)"
[ "$findings" -eq 0 ]
