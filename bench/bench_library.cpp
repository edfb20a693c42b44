// bench_library: the library's korvane::solve against the program's solve
// of the same matrix, with eigenvectors, on one thread, at n = 512 and 1024,
// where a row stride of exactly n meets the same cache sets down every
// column.
//
// The program's solve is solve_eigen on a matrix in the program's own
// layout (bench::RowMatrix), the matrix copied in before the clock starts;
// the library's is the whole call from the caller's row-by-row array to
// the Eigensystem it returns, its copies in and out included. Their ratio,
// library over program, is the counter of the library's runs.
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "korvane.hpp"
#include "korvane_solver.h"
#include "manual_timing.h"

using namespace korvane;

namespace {

using bench::RowMatrix;

const int orders[] = {512, 1024};

// The program's time per order, for the library's ratio: the program's
// benchmark of an order runs before the library's.
double program_seconds[2] = {0.0, 0.0};

int slot_of(int n)
{
    return n == orders[0] ? 0 : 1;
}

void program_solve(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    RowMatrix given(n), A(n), B(n);
    bench::fill_random(given, bench::seed_for(n));
    std::vector<double> scale(n), wr(n), wi(n);
    std::vector<int> pivots(n);
    double spent = 0.0;
    int runs = 0;
    {
        bench::CallTimer timer(state);
        for (auto _ : state) {
            int ierr = 0;
            timer.iteration([&] { A.copy_from(given); },
                            [&] {
                                const double start = bench::clock_seconds(CLOCK_THREAD_CPUTIME_ID);
                                solve_eigen(n, A.get(), B.get(), scale.data(), pivots.data(), wr.data(),
                                            wi.data(), true, &ierr);
                                spent += bench::clock_seconds(CLOCK_THREAD_CPUTIME_ID) - start;
                            });
            ++runs;
            benchmark::DoNotOptimize(ierr);
        }
    }
    program_seconds[slot_of(n)] = spent / runs;
}

void library_solve(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> a = bench::random_entries(n);
    Options options;
    options.want_vectors = true;
    options.threads = 1;
    double spent = 0.0;
    int runs = 0;
    {
        bench::CallTimer timer(state);
        for (auto _ : state) {
            timer.iteration([] {},
                            [&] {
                                const double start = bench::clock_seconds(CLOCK_THREAD_CPUTIME_ID);
                                benchmark::DoNotOptimize(solve(n, a, options).ierr());
                                spent += bench::clock_seconds(CLOCK_THREAD_CPUTIME_ID) - start;
                            });
            ++runs;
        }
    }
    const double program = program_seconds[slot_of(n)];
    state.counters["over_program"] = program > 0.0 ? spent / runs / program : 0.0;
}

void each_order(benchmark::internal::Benchmark* b)
{
    for (int n : orders) {
        b->Arg(n);
    }
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

} // namespace

// The program's benchmark of an order before the library's: their ratio
// needs it.
BENCHMARK(program_solve)->Apply(each_order);
BENCHMARK(library_solve)->Apply(each_order);

BENCHMARK_MAIN();
