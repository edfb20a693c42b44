// korvane_solve_once N [THREADS]: one solve with eigenvectors of the
// benchmark matrix of order N on THREADS threads (default 1), for profilers
// (callgrind counts every instruction of a run, so one run is enough).
// Prints ierr and the wall seconds of the solve.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_common.h"
#include "korvane_solver.h"

using namespace korvane;

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 200;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 1;
    if (n < 2 || threads < 1) {
        std::fprintf(stderr, "usage: korvane_solve_once N [THREADS] (N at least 2)\n");
        return 1;
    }
    bench::RowMatrix A(n), B(n);
    bench::fill_random(A, bench::seed_for(n));
    std::vector<double> scale(n), wr(n), wi(n);
    std::vector<int> pivots(n);
    int ierr = 0;
    SolveSettings settings;
    settings.threads = threads;
    const auto start = std::chrono::steady_clock::now();
    solve_eigen(n, A.get(), B.get(), scale.data(), pivots.data(), wr.data(), wi.data(), true, &ierr,
                settings);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    std::printf("n = %d, threads = %d, ierr = %d, %.3f s\n", n, threads, ierr, wall.count());
    return 0;
}
