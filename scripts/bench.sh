#!/usr/bin/env bash
# Build the benchmarks (Release) in build/bench/ and run them.
#
#   scripts/bench.sh [peers|stages|library|files|memory|huge|callgrind|progress|all] [ARGS...]
#   scripts/bench.sh [ARGS...]          the peer comparison
#
#   peers      Korvane against OpenBLAS and reference LAPACK dgeev, Eigen and
#              GSL, in one process, with tables of times and ratios on one
#              thread, for the eigenvalues alone against OpenBLAS, and for
#              Korvane, OpenBLAS and Eigen on two threads (default)
#   stages     every solver stage and the whole solve
#   library    the library's korvane::solve against the program's solve at
#              n = 512 and 1024, one thread, with their ratio
#   files      reading KorvaneIn.txt and writing KorvaneRes.txt
#   memory     peak memory of the program at n = 1000 and 2000 (ARGS: orders)
#   huge       time and peak memory of a file that declares a huge order but
#              holds three numbers (ARGS: orders, default 100000 1000000)
#   callgrind  instruction counts per stage of one solve (ARGS: n, default 200)
#   progress   what the command line's progress line costs a solve: callgrind
#              at n = 200, wall time at n = 2000 (ARGS: repetitions, default 5)
#   all        each of the above in turn, with no ARGS
#
# ARGS go to the benchmark program: for example --max-n=1000,
# --slow-max-n=2000 or --reps=3 for peers, --benchmark_filter=hessenberg_qr
# for stages. KORVANE_BENCH_MAX_N limits the orders of every benchmark; it is
# 2000 unless set, and 4000 adds the orders 3000 and 4000 (for peers, Korvane
# and OpenBLAS only), e.g. `scripts/bench.sh peers --max-n=4000`.
#
# The benchmarks take a while at the large orders: the whole peer comparison
# about half an hour, an hour more with 3000 and 4000. Run one at a time, on
# a machine as quiet as can be had: the two-thread runs are timed by the wall
# clock, which other work on the machine lengthens. bench_stages runs every
# stage on one thread.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

# Without a benchmark's name, or with options only, the peer comparison.
mode=peers
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
    mode=$1
    shift
fi

# libblas3 is the reference BLAS, which reference LAPACK runs on in
# bench_peers whichever BLAS the system has made its default.
need=("${BUILD_PACKAGES[@]}")
for package in libbenchmark-dev liblapack-dev libblas3 libopenblas-dev libeigen3-dev libgsl-dev; do
    need+=("$package:dpkg-query -W -f='\${Status}' $package | grep -q 'ok installed'")
done
case "$mode" in
    memory|huge|all) need+=("time:test -x /usr/bin/time") ;;
esac
case "$mode" in
    callgrind|progress|all) need+=("valgrind:command -v valgrind") ;;
esac
case "$mode" in
    peers|stages|library|files|memory|huge|callgrind|progress|all) ;;
    *) echo "unknown benchmark '$mode': peers, stages, library, files, memory, huge, callgrind, progress or all" >&2; exit 2 ;;
esac
need_packages "${need[@]}"

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=ON
cmake --build build/bench -j2

# OpenBLAS starts with one thread: it reads this when it is loaded
# (bench_peers sets it as well, and asks for two threads by
# openblas_set_num_threads for its two-thread runs).
export OPENBLAS_NUM_THREADS=1

run() {
    case "$1" in
        peers) build/bench/bench/bench_peers "${@:2}" ;;
        stages) build/bench/bench/bench_stages "${@:2}" ;;
        library) build/bench/bench/bench_library "${@:2}" ;;
        files) build/bench/bench/bench_files "${@:2}" ;;
        memory) bash bench/peak_memory.sh build/bench "${@:2}" ;;
        huge) bash bench/huge_order.sh build/bench "${@:2}" ;;
        callgrind) bash bench/callgrind_stages.sh build/bench "${@:2}" ;;
        progress) bash bench/progress_cost.sh build/bench "${@:2}" ;;
    esac
}

if [ "$mode" = all ]; then
    for m in callgrind progress memory huge files library stages peers; do
        echo "===== $m ====="
        run "$m"
    done
else
    run "$mode" "$@"
fi
