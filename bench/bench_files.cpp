// bench_files: the program's reading of KorvaneIn.txt and writing of
// KorvaneRes.txt (with the eigenvector section), through the program's own
// reader and writer, in a scratch folder.
//
// The input file holds the benchmark matrix with 17 significant digits per
// entry. The results written are random numbers of the eigenvectors' size
// with a real eigenvalue for every other line: what is measured is the
// formatting of n^2 + 2n doubles, whatever they are.
//
// KORVANE_BENCH_MAX_N limits the orders.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "arrays.h"
#include "matrix_file.h"
#include "results_file.h"
#include "manual_timing.h"

namespace {

void bench_read(benchmark::State& state, int n)
{
    // The benchmark function is entered more than once while the iteration
    // count is found; the file is written once per order.
    static int written = 0;
    if (written != n) {
        if (!bench::write_input_file(n)) {
            state.SkipWithError("cannot write KorvaneIn.txt");
            return;
        }
        written = n;
    }
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size("KorvaneIn.txt"));
    int order = 0;
    Matrix A = nullptr;
    bench::CallTimer timer(state);
    for (auto _ : state) {
        bool ok = false;
        timer.iteration([&] { release_matrix(A); A = nullptr; },
                               [&] { ok = read_matrix_file(&order, &A); });
        if (!ok || order != n) {
            state.SkipWithError("KorvaneIn.txt was not read back");
            break;
        }
    }
    release_matrix(A);
    state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
}

void bench_write(benchmark::State& state, int n)
{
    bench::RowMatrix B(n);
    bench::fill_random(B, bench::seed_for(n));
    TestRandom rnd(bench::seed_for(n) + 1);
    std::vector<double> wr(n), wi(n);
    for (int i = 0; i < n; ++i) {
        wr[i] = rnd.uniform();
        wi[i] = i % 2 == 0 ? 0.0 : rnd.uniform();
    }
    bench::CallTimer timer(state);
    for (auto _ : state) {
        bool ok = false;
        timer.iteration([&] { std::remove("KorvaneRes.txt"); },
                               [&] { ok = write_results_file(n, wr.data(), wi.data(), B.get(), true); });
        if (!ok) {
            state.SkipWithError("cannot write KorvaneRes.txt");
            return;
        }
    }
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size("KorvaneRes.txt"));
    state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
}

}  // namespace

int main(int argc, char** argv)
{
    for (int n : bench::sizes()) {
        const std::string size = "/" + std::to_string(n);
        bench::manual_timing(benchmark::RegisterBenchmark(("read_matrix_file" + size).c_str(), bench_read, n), n);
        bench::manual_timing(benchmark::RegisterBenchmark(("write_results_file" + size).c_str(), bench_write, n), n);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const ScratchFolder folder(ScratchFolder::current);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
