#!/usr/bin/env bash
# korvane-mpi on 2 ranks against the exact engine on 2 threads
# (korvane --threads 2) and OpenBLAS's dgeev on 2 threads (numpy.linalg.eig,
# whose LAPACK is OpenBLAS's on Debian), eigenvalues and eigenvectors, on one
# random matrix (normal entries, .npy) of each order given (default 2000 3000
# 4000). Prints the wall time of each and the peak resident memory of each
# process (for korvane-mpi the largest rank's), from /usr/bin/time -v. The
# matrix is written once per order; the times include reading it and
# writing the vectors (to .npy for korvane-mpi, as text for korvane, not at
# all for dgeev). Extra arguments for korvane-mpi go in MPI_ARGS.
#
# Usage: bench/mpi_compare.sh BUILD_DIR [N...]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [N...]}" && pwd)
shift
orders=("$@")
[ ${#orders[@]} -gt 0 ] || orders=(2000 3000 4000)
korvane="$build/driver/korvane"
mpi="$build/distributed/korvane-mpi"
for tool in "$korvane" "$mpi" /usr/bin/time /usr/bin/python3 mpirun; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The wall time in seconds and the peak RSS in MiB from a time -v report.
report() {
    awk '/Maximum resident set size/ { rss = $NF / 1024 }
         /Elapsed \(wall clock\) time/ { t = $NF; n = split(t, p, ":"); w = 0
                                         for (i = 1; i <= n; ++i) w = w * 60 + p[i] }
         END { printf "%9.2f %11.0f", w, rss }' "$1"
}

printf '%6s | %-21s | %-21s | %-21s | %s\n' n "korvane-mpi, 2 ranks" "korvane --threads 2" "dgeev, 2 threads" \
    "time ratio mpi / korvane, mpi / dgeev"
printf '%6s | %9s %11s | %9s %11s | %9s %11s |\n' "" "wall (s)" "RSS (MiB)" "wall (s)" "RSS (MiB)" "wall (s)" "RSS (MiB)"
for n in "${orders[@]}"; do
    /usr/bin/python3 -c "import numpy as np; np.save('$scratch/A.npy', np.random.default_rng($n).standard_normal(($n, $n)))"
    OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 /usr/bin/time -v -o "$scratch/mpi.txt" \
        mpirun --allow-run-as-root --oversubscribe -n 2 "$mpi" ${MPI_ARGS:-} -v -o "$scratch/V.npy" \
        "$scratch/A.npy" >/dev/null
    /usr/bin/time -v -o "$scratch/korvane.txt" "$korvane" --threads 2 -v -o "$scratch/V.txt" "$scratch/A.npy"
    OMP_NUM_THREADS=2 OPENBLAS_NUM_THREADS=2 /usr/bin/time -v -o "$scratch/dgeev.txt" \
        /usr/bin/python3 -c "import numpy as np; w, v = np.linalg.eig(np.load('$scratch/A.npy'))"
    m=$(report "$scratch/mpi.txt"); k=$(report "$scratch/korvane.txt"); d=$(report "$scratch/dgeev.txt")
    printf '%6d | %s | %s | %s | %s\n' "$n" "$m" "$k" "$d" \
        "$(echo "$m $k $d" | awk '{ printf "%.2f, %.2f", $1 / $3, $1 / $5 }')"
done
