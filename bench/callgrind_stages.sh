#!/usr/bin/env bash
# Where one solve spends its instructions: runs korvane_solve_once N (default
# 200) under callgrind and prints the instruction count of each stage and
# of the functions inside them, inclusive of what they call, as a share of
# the whole solve. Instruction counts repeat exactly from run to run, which
# the timings of a shared machine do not.
#
# Usage: bench/callgrind_stages.sh BUILD_DIR [N]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [N]}" && pwd)
n=${2:-200}
program="$build/bench/korvane_solve_once"
[ -x "$program" ] || { echo "missing: $program" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$scratch/callgrind.out" "$program" "$n" \
    2>"$scratch/valgrind.txt"

# Lines of the inclusive listing, as "count name" with the bare function
# name: no file, namespace (korvane, anonymous) or parameters. Only the program's own functions.
callgrind_annotate --inclusive=yes --threshold=100 "$scratch/callgrind.out" |
    grep -F "[$program]" |
    sed -E 's/^ *([0-9,]+) .*\)  [^:]*:(.*) \[.*$/\1 \2/; s/\(anonymous namespace\):://g; s/korvane:://g; s/^([0-9,]+) ([^( ]+).*$/\1 \2/; s/,//g' \
    >"$scratch/inclusive.txt"

awk -v n="$n" '
    { count[$2] = $1; order[++k] = $2 }
    END {
        total = count["solve_eigen"]
        if (total == 0) { print "no solve_eigen in the profile" > "/dev/stderr"; exit 1 }
        split("balance reduce_to_hessenberg accumulate_transforms hessenberg_qr balance_back_transform normalize_vectors", stage, " ")
        printf "Instructions of one solve with eigenvectors at n = %d (callgrind Ir, inclusive)\n\n", n
        printf "%-26s %16s %8s\n", "stage", "Ir", "share"
        for (i = 1; i <= 6; ++i) {
            printf "%-26s %16.0f %7.2f%%\n", stage[i], count[stage[i]], 100 * count[stage[i]] / total
            is_stage[stage[i]] = 1
        }
        printf "%-26s %16.0f %7.2f%%\n\n", "solve_eigen (whole)", total, 100
        printf "Functions inside the stages that the compiler kept out of line:\n\n"
        for (i = 1; i <= k; ++i) {
            f = order[i]
            if (f == "main" || f == "solve_eigen" || f ~ /^\(/ || (f in is_stage) || count[f] < total / 1000) continue
            printf "%-26s %16.0f %7.2f%%\n", f, count[f], 100 * count[f] / total
        }
    }' "$scratch/inclusive.txt"
