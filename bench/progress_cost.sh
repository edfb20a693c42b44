#!/usr/bin/env bash
# What the progress line costs a solve: the solver's record of its progress
# and a thread that reads it four times a second, as the line does
# (korvane_solve_once's reader), against a solve without either. Instructions of the solve under callgrind at n = 200 (they repeat
# exactly from run to run), and wall times at n = 2000, the two kinds of
# solve taken in turn so that a change in the machine's load meets both.
#
# Usage: bench/progress_cost.sh BUILD_DIR [REPS] (default 5)
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [REPS]}" && pwd)
reps=${2:-5}
program="$build/bench/korvane_solve_once"
[ -x "$program" ] || { echo "missing: $program" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The instructions of solve_eigen and what it calls (the main thread), and
# of the whole process (the line's thread too), at n = 200.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$scratch/out" "$program" 200 "$@" >/dev/null 2>&1
    callgrind_annotate --inclusive=yes --threshold=100 "$scratch/out" 2>/dev/null | awk '
        /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
        /korvane::solve_eigen\(/ && !solve { gsub(",", "", $1); solve = $1 }
        END { print solve, total }'
}
read -r solve_without total_without < <(instructions)
read -r solve_with total_with < <(instructions progress)
echo "Instructions at n = 200 (callgrind Ir):"
awk -v a="$solve_without" -v b="$solve_with" -v c="$total_without" -v d="$total_with" 'BEGIN {
    printf "  %-28s %14s %14s %12s\n", "", "without", "with progress", "difference"
    printf "  %-28s %14.0f %14.0f %+11.5f%%\n", "solve_eigen (inclusive)", a, b, 100 * (b - a) / a
    printf "  %-28s %14.0f %14.0f %+11.5f%%\n\n", "whole process, both threads", c, d, 100 * (d - c) / c }'

[ "$reps" -gt 0 ] || exit 0

# Wall time on a shared machine moves with the others' load; the processor
# time of the process (both threads) moves far less.
echo "Seconds of one solve at n = 2000, $reps of each, in turn (wall, processor):"
for ((i = 0; i < reps; ++i)); do
    "$program" 2000 | awk '{ print "without", $(NF-4), $(NF-1) }'
    "$program" 2000 progress | awk '{ print "with", $(NF-4), $(NF-1) }'
done | tee "$scratch/times" | sed 's/^/  /'
awk '
    function median(list,    v, n, i, j, x) {
        n = split(substr(list, 2), v, " ")
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { wall[$1] = wall[$1] " " $2; cpu[$1] = cpu[$1] " " $3 }
    END {
        a = median(wall["without"]); b = median(wall["with"])
        printf "  median wall:      without %.3f s, with %.3f s, ratio %.4f\n", a, b, b / a
        a = median(cpu["without"]); b = median(cpu["with"])
        printf "  median processor: without %.3f s, with %.3f s, ratio %.4f\n", a, b, b / a
    }' "$scratch/times"
