#!/usr/bin/env bash
# Peak memory of the whole program: runs the built korvane under
# /usr/bin/time -v on a generated KorvaneIn.txt of each order given (default
# 1000 2000), answering y to both questions, and prints the maximum resident
# set size against the 16 n^2 bytes that the two matrices A and B need.
#
# Usage: bench/peak_memory.sh BUILD_DIR [N...]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [N...]}" && pwd)
shift
orders=("$@")
[ ${#orders[@]} -gt 0 ] || orders=(1000 2000)

program="$build/driver/korvane"
make_input="$build/bench/korvane_make_input"
for tool in "$program" "$make_input" /usr/bin/time; do
    [ -x "$tool" ] || { echo "missing: $tool" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# MiB throughout: 2^20 bytes.
printf '%6s %15s %15s %8s %16s %9s\n' n "max RSS (MiB)" "16 n^2 (MiB)" ratio "RSS - 16 n^2" "wall (s)"
for n in "${orders[@]}"; do
    (cd "$scratch" && "$make_input" "$n")
    # y: ready; y: eigenvectors wanted; the end of input ends the closing
    # pause. The program's own console output is not wanted here.
    (cd "$scratch" && printf 'y\ny\n' | /usr/bin/time -v -o time.txt "$program" >console.txt)
    if ! grep -q 'ierr = -1' "$scratch/console.txt" || [ ! -s "$scratch/KorvaneRes.txt" ]; then
        echo "n = $n: the run did not end normally:" >&2
        tail -5 "$scratch/console.txt" >&2
        exit 1
    fi
    awk -v n="$n" '
        /Maximum resident set size/ { rss_kb = $NF }
        /Elapsed \(wall clock\) time/ {
            t = $NF; split(t, p, ":"); wall = 0
            for (i = 1; i <= length(p); ++i) wall = wall * 60 + p[i]
        }
        END {
            rss = rss_kb * 1024; need = 16 * n * n; mib = 1024 * 1024
            printf "%6d %15.1f %15.1f %8.3f %12.1f MiB %9.1f\n", n, rss / mib, need / mib, rss / need, (rss - need) / mib, wall
        }' "$scratch/time.txt"
done
