// korvane_solve_once N [progress] [THREADS]: one solve with eigenvectors of
// the benchmark matrix of order N on THREADS threads (default 1), for
// profilers (callgrind counts every instruction of a run, so one run is
// enough). With `progress` the solve
// keeps its progress record and the command line's progress line reads it
// from its own thread, as on a terminal (here written to /dev/null, shown
// from the start). Prints ierr, the wall time of the solve and the processor
// time of the whole process in it, the line's thread included.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_common.h"
#include "korvane_progress.h"
#include "korvane_solver.h"
#include "progress_line.h"

using namespace korvane;

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 200;
    bool with_progress = false;
    int threads = 1;
    bool usage = n < 2;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "progress") == 0)
            with_progress = true;
        else if ((threads = std::atoi(argv[i])) < 1)
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr, "usage: korvane_solve_once N [progress] [THREADS] (N at least 2)\n");
        return 1;
    }
    bench::RowMatrix A(n), B(n);
    bench::fill_random(A, bench::seed_for(n));
    std::vector<double> scale(n), wr(n), wi(n);
    std::vector<int> pivots(n);
    int ierr = 0;

    const int sink = open("/dev/null", O_WRONLY);
    std::unique_ptr<ProgressLine> line;
    SolveSettings settings;
    settings.threads = threads;
    if (with_progress) {
        line = std::make_unique<ProgressLine>(true, sink, std::chrono::milliseconds(0));
        line->start();
        line->solving(n);
        settings.progress = line->progress();
    }
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    solve_eigen(n, A.get(), B.get(), scale.data(), pivots.data(), wr.data(), wi.data(), true, &ierr, settings);
    if (line) {
        line->stop();
    }
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    std::printf("n = %d, threads = %d, ierr = %d, %s, wall %.3f s, cpu %.3f s\n", n, threads, ierr,
                with_progress ? "with progress" : "without progress", wall.count(), cpu);
    return 0;
}
