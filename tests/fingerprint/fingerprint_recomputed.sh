#!/usr/bin/env bash
# tools/fingerprint.py, which follows the definition in docs/reproducibility.md
# with Python's hashlib and nothing of the program's code, recomputes from the
# JSON output the fingerprint that `korvane --fingerprint` prints: a complex
# pair, a defective matrix (condition numbers null, that is infinite), a
# convergence failure (eigenvalues null, that is NaN), a random matrix with
# entries of every magnitude, each with every kind of results.
#
#   bash tests/fingerprint/fingerprint_recomputed.sh KORVANE SOURCE_DIR
set -euo pipefail
korvane=$1
tool=$2/tools/fingerprint.py
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

printf '3\n1 2 3\n-2 1 4\n0.5 -1 2\n' >"$dir/pair.txt"
printf '2\n2 1\n0 2\n' >"$dir/jordan.txt"
printf '3\n0 6.81e114 5.35e-94\n1.72e288 2.24e213 2.78e248\n5.43e144 1.05e242 2.46e-234\n' \
    >"$dir/not_converging.txt"
python3 -c '
import random
random.seed(26)
n = 25
print(n)
for i in range(n):
    print(" ".join(repr(random.uniform(-1, 1) * 2.0 ** random.randint(-40, 40)) for j in range(n)))
' >"$dir/random.txt"

failures=0
runs=0
for matrix in pair jordan not_converging random; do
    for options in "" "-v" "--condition" "-v --condition" "-v --balance careful" "--condition --balance none"; do
        # shellcheck disable=SC2086 # the options are words
        printed=$("$korvane" $options --fingerprint "$dir/$matrix.txt" 2>/dev/null) || [ $? -eq 3 ]
        # shellcheck disable=SC2086
        recomputed=$({ "$korvane" $options --format json "$dir/$matrix.txt" 2>/dev/null || [ $? -eq 3 ]; } |
            python3 "$tool" -)
        runs=$((runs + 1))
        if [ "$printed" != "$recomputed" ] || [ ${#printed} -ne 32 ]; then
            echo "DIFFERENT: $matrix $options: printed '$printed', recomputed '$recomputed'"
            failures=$((failures + 1))
        fi
    done
done
echo "fingerprint recomputed with hashlib: $runs runs, $failures different"
[ "$failures" -eq 0 ]
