// bench_orthogonal: the orthogonal engine's kernels and its reduction to
// Hessenberg form with Q, against OpenBLAS in the same run.
//
//   peak_no_fma        a loop of independent AVX-512 multiplications and
//                      additions (12 of each per turn, no dependence between
//                      turns beyond each register's own): the rate one core
//                      reaches without fused multiply-adds, which no
//                      fixed-order kernel may use
//   gemm/N             kernels::gemm, C += A B at order N, one thread
//   gemv/N, gemv_all/N kernels::gemm's matrix-vector form y += A^T x (sums
//                      down the columns of a row-major A, the reduction's
//                      A v), one thread and every core: the rate at which
//                      it reads A, in bytes per second
//   korvane/N          reduce_orthogonal and form_hessenberg_q, one thread
//   korvane_all/N      the same on every core (wall clock)
//   openblas/N         dgehrd then dorghr in a process of OpenBLAS's own
//                      (openblas_child.h), its own kernels, one thread
//   openblas_all/N     the same on every core
//
// One thread is timed by its CPU time, several by the wall clock
// (manual_timing.h). The table at the end gives the medians and the ratios
// Korvane / OpenBLAS. With --accuracy instead, the two ratios of
// tests/orthogonal_measures.h for both at n = 10 to --max-n.
//
// Options: --max-n=N (default 2000; 4000 when asked), --accuracy.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "kernels/gemm.h"
#include "korvane_solver.h"
#include "manual_timing.h"
#include "openblas_child.h"
#include "orthogonal/orthogonal_stages.h"
#include "orthogonal_measures.h"
#include "thread/worker_pool.h"

using namespace korvane;

namespace {

typedef double v8d __attribute__((vector_size(64)));

// 12 chains of multiplications and 12 of additions, independent of one
// another: the adders and multipliers are never kept waiting by a result.
__attribute__((target("avx512f"), noinline)) double peak_loop(long turns)
{
    v8d f, g;
    for (int l = 0; l < 8; ++l) {
        f[l] = 1.0 + 0x1p-40;
        g[l] = 0x1p-40;
    }
    // Distinct starting values, so that no two chains are the same
    // computation.
    v8d m0 = f, m1 = m0 + g, m2 = m1 + g, m3 = m2 + g, m4 = m3 + g, m5 = m4 + g, m6 = m5 + g;
    v8d m7 = m6 + g, m8 = m7 + g, m9 = m8 + g, m10 = m9 + g, m11 = m10 + g;
    v8d a0 = g, a1 = a0 + f, a2 = a1 + f, a3 = a2 + f, a4 = a3 + f, a5 = a4 + f, a6 = a5 + f;
    v8d a7 = a6 + f, a8 = a7 + f, a9 = a8 + f, a10 = a9 + f, a11 = a10 + f;
    for (long t = 0; t < turns; ++t) {
        m0 = m0 * f, m1 = m1 * f, m2 = m2 * f, m3 = m3 * f, m4 = m4 * f, m5 = m5 * f;
        m6 = m6 * f, m7 = m7 * f, m8 = m8 * f, m9 = m9 * f, m10 = m10 * f, m11 = m11 * f;
        a0 = a0 + g, a1 = a1 + g, a2 = a2 + g, a3 = a3 + g, a4 = a4 + g, a5 = a5 + g;
        a6 = a6 + g, a7 = a7 + g, a8 = a8 + g, a9 = a9 + g, a10 = a10 + g, a11 = a11 + g;
    }
    const v8d s = m0 + m1 + m2 + m3 + m4 + m5 + m6 + m7 + m8 + m9 + m10 + m11 + a0 + a1 + a2 + a3 +
                  a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11;
    return s[0];
}

constexpr double peak_flops_per_turn = 24.0 * 8.0;

// Medians of each benchmark's seconds, for the table.
std::map<std::string, double>& seconds_of()
{
    static std::map<std::string, double> s;
    return s;
}

void peak_no_fma(benchmark::State& state)
{
    const long turns = 50000000;
    double sink = 0.0;
    bench::CallTimer timer(state);
    for (auto _ : state)
        timer.iteration([] {}, [&] { sink += peak_loop(turns); });
    benchmark::DoNotOptimize(sink);
    state.counters["flops"] =
        benchmark::Counter(peak_flops_per_turn * turns * state.iterations(), benchmark::Counter::kIsRate);
}

void gemm_at(benchmark::State& state, int n)
{
    const std::vector<double> a = bench::random_entries(n);
    std::vector<double> c(a.size());
    bench::CallTimer timer(state);
    for (auto _ : state)
        timer.iteration([&] { std::fill(c.begin(), c.end(), 0.0); },
                        [&] {
                            kernels::gemm(kernels::Op::none, kernels::Op::none, n, n, n, false, a.data(), n,
                                          a.data(), n, c.data(), n);
                        });
    state.counters["flops"] =
        benchmark::Counter(2.0 * n * n * n * state.iterations(), benchmark::Counter::kIsRate);
}

void gemv_at(benchmark::State& state, int n, int threads)
{
    const std::vector<double> a = bench::random_entries(n);
    const std::vector<double> x(a.begin(), a.begin() + n);
    std::vector<double> y(n);
    WorkerPool pool(threads);
    bench::CallTimer timer(state, threads > 1 ? bench::CallTimer::Clock::wall : bench::CallTimer::Clock::thread);
    for (auto _ : state)
        timer.iteration([&] { std::fill(y.begin(), y.end(), 0.0); },
                        [&] {
                            kernels::gemm(kernels::Op::transpose, kernels::Op::none, n, 1, n, false, a.data(), n,
                                          x.data(), 1, y.data(), 1, threads > 1 ? &pool : nullptr);
                        });
    state.counters["bytes"] =
        benchmark::Counter(8.0 * n * n * state.iterations(), benchmark::Counter::kIsRate);
}

// Korvane's reduction and Q on a pool of the given size.
struct KorvaneHessenberg {
    KorvaneHessenberg(int order, int threads)
        : n(order), pool(threads), a(bench::random_entries(n)), h(a.size()), q(a.size()), tau(n),
          work(orthogonal_work_doubles(n))
    {
    }
    void load() { h = a; }
    void run()
    {
        WorkerPool* p = pool.size() > 1 ? &pool : nullptr;
        reduce_orthogonal(n, h.data(), n, 0, n - 1, tau.data(), work.data(), p);
        form_hessenberg_q(n, h.data(), n, 0, n - 1, tau.data(), q.data(), n, work.data(), p);
    }
    int n;
    WorkerPool pool;
    std::vector<double> a, h, q, tau, work;
};

void korvane_at(benchmark::State& state, int n, int threads)
{
    KorvaneHessenberg k(n, threads);
    {
        bench::CallTimer timer(state, threads > 1 ? bench::CallTimer::Clock::wall : bench::CallTimer::Clock::thread);
        for (auto _ : state)
            timer.iteration([&] { k.load(); }, [&] { k.run(); });
    }
}

void openblas_at(benchmark::State& state, int n, int threads)
{
    bench::OpenblasProcess child(true);
    const std::vector<double> a = bench::random_entries(n);
    if (!child.ask({bench::Op::hessenberg_setup, n, threads, 0})) {
        state.SkipWithError(("OpenBLAS: " + child.about()).c_str());
        return;
    }
    state.SetLabel(child.about());
    bench::CallTimer timer(state, threads > 1 ? bench::CallTimer::Clock::wall : bench::CallTimer::Clock::thread);
    for (auto _ : state) {
        bench::Times t[2]{};
        if (!child.ask({bench::Op::hessenberg_load, n, 0, 0}, a.data(), a.size() * sizeof(double)) ||
            !child.ask({bench::Op::hessenberg_solve, n, 0, 0}) || !child.get(t, sizeof t)) {
            state.SkipWithError("OpenBLAS: the child did not answer");
            return;
        }
        timer.measured(t[0].wall + t[1].wall, t[0].thread + t[1].thread, t[0].process + t[1].process);
    }
}

// Keeps each run's median seconds (the real time of a manual-time run) for
// the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && (r.run_type == Run::RT_Iteration ? r.repetitions <= 1
                                                                       : r.aggregate_name == "median"))
                seconds_of()[r.run_name.function_name] = r.GetAdjustedRealTime() / 1e3;
        ConsoleReporter::ReportRuns(runs);
    }
};

void print_table(const std::vector<int>& sizes, int cores)
{
    auto& s = seconds_of();
    if (s.count("peak_no_fma")) {
        std::printf("\npeak without FMA (one core, AVX-512): %.1f GFLOP/s\n",
                    peak_flops_per_turn * 50000000 / s["peak_no_fma"] / 1e9);
        for (int n : {1000, 2000}) {
            const std::string g = "gemm/" + std::to_string(n);
            if (s.count(g)) {
                const double rate = 2.0 * n * n * n / s[g] / 1e9;
                std::printf("gemm n = %d: %.1f GFLOP/s, %.0f %% of that peak\n", n, rate,
                            100.0 * rate / (peak_flops_per_turn * 50000000 / s["peak_no_fma"] / 1e9));
            }
        }
    }
    for (int n : sizes) {
        const std::string one = "gemv/" + std::to_string(n), all = "gemv_all/" + std::to_string(n);
        if (s.count(one) && s.count(all))
            std::printf("gemv n = %d: %.1f GB/s on one thread, %.1f GB/s on %d\n", n, 8.0 * n * n / s[one] / 1e9,
                        8.0 * n * n / s[all] / 1e9, cores);
    }
    std::printf("\nHessenberg form with Q (seconds; OpenBLAS dgehrd + dorghr)\n");
    std::printf("%6s %12s %12s %7s %14s %14s %7s\n", "n", "korvane 1t", "openblas 1t", "ratio",
                ("korvane " + std::to_string(cores) + "t").c_str(),
                ("openblas " + std::to_string(cores) + "t").c_str(), "all/1t");
    for (int n : sizes) {
        const std::string m = "/" + std::to_string(n);
        const auto get = [&](const std::string& name) { return s.count(name + m) ? s[name + m] : 0.0; };
        const double k1 = get("korvane"), o1 = get("openblas"), ka = get("korvane_all"), oa = get("openblas_all");
        std::printf("%6d %12.3f %12.3f %7.2f %14.3f %14.3f %7.2f\n", n, k1, o1, o1 > 0 ? k1 / o1 : 0.0, ka, oa,
                    k1 > 0 ? ka / k1 : 0.0);
    }
}

// The two accuracy ratios of both, on the benchmark matrices.
int accuracy(int max_n)
{
    WorkerPool pool(available_cores());
    bench::OpenblasProcess child(true);
    std::printf("OpenBLAS: %s\n", child.about().c_str());
    std::printf("%6s %14s %14s %14s %14s\n", "n", "residual K", "residual LAPACK", "orthog. K", "orthog. LAPACK");
    for (int n : {10, 30, 100, 300, 1000, 2000, 3000, 4000}) {
        if (n > max_n)
            break;
        KorvaneHessenberg k(n, available_cores());
        k.load();
        k.run();
        for (int i = 2; i < n; ++i)
            std::fill(k.h.begin() + static_cast<std::size_t>(i) * n, k.h.begin() + static_cast<std::size_t>(i) * n + (i - 1), 0.0);
        const HessenbergRatios ours = hessenberg_ratios(n, k.a.data(), k.h.data(), k.q.data(), &pool);
        std::vector<double> h(k.a.size()), q(k.a.size());
        bench::Times t[2];
        HessenbergRatios theirs{-1, -1};
        if (child.ask({bench::Op::hessenberg_setup, n, 1, 0}) &&
            child.ask({bench::Op::hessenberg_load, n, 0, 0}, k.a.data(), k.a.size() * sizeof(double)) &&
            child.ask({bench::Op::hessenberg_solve, n, 0, 0}) && child.get(t, sizeof t) &&
            child.ask({bench::Op::hessenberg_result, n, 0, 0}) && child.get(h.data(), h.size() * sizeof(double)) &&
            child.get(q.data(), q.size() * sizeof(double)))
            theirs = hessenberg_ratios(n, k.a.data(), h.data(), q.data(), &pool);
        std::printf("%6d %14.3f %14.3f %14.3f %14.3f\n", n, ours.residual, theirs.residual, ours.orthogonality,
                    theirs.orthogonality);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int max_n = 2000;
    bool accuracy_only = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--max-n=", 8) == 0)
            max_n = std::atoi(argv[i] + 8);
        else if (std::strcmp(argv[i], "--accuracy") == 0)
            accuracy_only = true;
        else
            rest.push_back(argv[i]);
    }
    if (accuracy_only)
        return accuracy(max_n);
    const int cores = available_cores();
    std::vector<int> sizes;
    for (int n : {1000, 2000, 4000})
        if (n <= max_n)
            sizes.push_back(n);
    benchmark::RegisterBenchmark("peak_no_fma", peak_no_fma)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    // Up to 2000 the median of three runs, each of one call.
    const auto plan = [](benchmark::internal::Benchmark* b, int n) {
        bench::manual_timing(b, n);
        if (n < 4000)
            b->Repetitions(3);
    };
    for (int n : {1000, 2000})
        plan(benchmark::RegisterBenchmark(("gemm/" + std::to_string(n)).c_str(), gemm_at, n), n);
    for (int n : sizes) {
        const std::string m = "/" + std::to_string(n);
        const auto repeated = [](benchmark::internal::Benchmark* b) {
            b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
        };
        repeated(benchmark::RegisterBenchmark(("gemv" + m).c_str(), gemv_at, n, 1));
        repeated(benchmark::RegisterBenchmark(("gemv_all" + m).c_str(), gemv_at, n, cores));
        plan(benchmark::RegisterBenchmark(("korvane" + m).c_str(), korvane_at, n, 1), n);
        plan(benchmark::RegisterBenchmark(("openblas" + m).c_str(), openblas_at, n, 1), n);
        plan(benchmark::RegisterBenchmark(("korvane_all" + m).c_str(), korvane_at, n, cores), n);
        plan(benchmark::RegisterBenchmark(("openblas_all" + m).c_str(), openblas_at, n, cores), n);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_table(sizes, cores);
    benchmark::Shutdown();
    return 0;
}
