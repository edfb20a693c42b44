// korvane_solve_once N: one solve with eigenvectors of the benchmark matrix
// of order N, for profilers (callgrind counts every instruction of a run, so
// one run is enough). Prints ierr.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_common.h"
#include "korvane_solver.h"

using namespace korvane;

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 200;
    if (n < 2) {
        std::fprintf(stderr, "usage: korvane_solve_once N (N at least 2)\n");
        return 1;
    }
    bench::RowMatrix A(n), B(n);
    bench::fill_random(A, bench::seed_for(n));
    std::vector<double> scale(n), wr(n), wi(n);
    std::vector<int> pivots(n);
    int ierr = 0;
    solve_eigen(n, A.get(), B.get(), scale.data(), pivots.data(), wr.data(), wi.data(), true, &ierr);
    std::printf("n = %d, ierr = %d\n", n, ierr);
    return 0;
}
