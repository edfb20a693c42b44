// bench_stages: every solver stage on its own, the QR stage for the
// eigenvalues alone, and the whole solve with and without eigenvectors, on
// the random benchmark matrices.
//
// Each stage runs on exactly what the stages before it leave for it: the
// pipeline is run once per order, its intermediate arrays are kept, and every
// iteration copies them back in before the clock starts.
//
// KORVANE_BENCH_MAX_N limits the orders; --benchmark_filter=hessenberg_qr
// picks one stage.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "korvane_solver.h"
#include "elimination/stage_internal.h"
#include "manual_timing.h"
#include "tuning.h"
#include "thread/worker_pool.h"

using namespace korvane;

namespace {

using bench::RowMatrix;

// How far a stage needs the pipeline run: balancing and the whole solve need
// only the matrix as given, the reduction the balanced matrix (so that it is
// measured at large orders without a QR stage first), the others all of it.
enum Needs { given_only = 0, balanced_only = 1, everything = 2 };

// The arrays of one run of the pipeline, as each stage finds them, as far as
// a stage needs them.
struct Pipeline {
    Pipeline(int order, int run_through)
        : n(order), depth(run_through), given(n), balanced(n), hessenberg(n), accumulated(n),
          qr_vectors(n), back_transformed(n), scale(n), pivots(n), wr(n), wi(n)
    {
        bench::fill_random(given, bench::seed_for(n));
        if (depth == given_only) {
            return;
        }
        RowMatrix a(n);
        a.copy_from(given);
        balance(n, a.get(), &low, &igh, scale.data());
        balanced.copy_from(a);
        if (depth == balanced_only) {
            return;
        }
        reduce_to_hessenberg(n, a.get(), low, igh, pivots.data());
        hessenberg.copy_from(a);
        accumulate_transforms(n, a.get(), low, igh, pivots.data(), accumulated.get());
        RowMatrix& b = qr_vectors;
        b.copy_from(accumulated);
        hessenberg_qr(n, a.get(), low, igh, b.get(), wi.data(), wr.data(), &ierr);
        back_transformed.copy_from(b);
        balance_back_transform(n, back_transformed.get(), low, igh, scale.data());
        if (ierr != -1) {
            std::fprintf(stderr, "n = %d: the QR stage ended with ierr = %d\n", n, ierr);
        }
    }

    int n;
    int depth;
    RowMatrix given, balanced, hessenberg, accumulated, qr_vectors, back_transformed;
    std::vector<double> scale;
    std::vector<int> pivots;
    std::vector<double> wr, wi;
    int low = 0;
    int igh = 0;
    int ierr = 0;
};

// The benchmarks run order by order, so one pipeline at a time is kept.
const Pipeline& pipeline(int n, int depth)
{
    static std::unique_ptr<Pipeline> kept;
    if (!kept || kept->n != n || kept->depth < depth) {
        kept.reset();
        kept = std::make_unique<Pipeline>(n, depth);
    }
    return *kept;
}

// Work arrays for one benchmark, refilled from the pipeline before each call.
struct Work {
    explicit Work(int n) : A(n), B(n), scale(n), pivots(n), wr(n), wi(n) {}
    RowMatrix A, B;
    std::vector<double> scale;
    std::vector<int> pivots;
    std::vector<double> wr, wi;
    int low = 0;
    int igh = 0;
    int ierr = -1;
};

using Step = void (*)(Work&, const Pipeline&);

struct Stage {
    const char* name;
    Needs needs;
    Step prepare;  // untimed
    Step call;     // timed
};

// The reduction on a pool of two threads, timed by the wall clock.
void reduce_on_two_threads(Work& w, const Pipeline& p)
{
    static WorkerPool pool(2);
    reduce_to_hessenberg_tuned(p.n, w.A.get(), p.low, p.igh, w.pivots.data(), Tuning{}, pool);
}

const Stage stages[] = {
    {"balance", given_only, [](Work& w, const Pipeline& p) { w.A.copy_from(p.given); },
     [](Work& w, const Pipeline& p) { balance(p.n, w.A.get(), &w.low, &w.igh, w.scale.data()); }},
    {"reduce_to_hessenberg", balanced_only, [](Work& w, const Pipeline& p) { w.A.copy_from(p.balanced); },
     [](Work& w, const Pipeline& p) { reduce_to_hessenberg(p.n, w.A.get(), p.low, p.igh, w.pivots.data()); }},
    {"reduce_to_hessenberg_2t", balanced_only, [](Work& w, const Pipeline& p) { w.A.copy_from(p.balanced); },
     reduce_on_two_threads},
    {"accumulate_transforms", everything, [](Work& w, const Pipeline& p) { w.A.copy_from(p.hessenberg); },
     [](Work& w, const Pipeline& p) {
         accumulate_transforms(p.n, w.A.get(), p.low, p.igh, p.pivots.data(), w.B.get());
     }},
    {"hessenberg_qr", everything,
     [](Work& w, const Pipeline& p) {
         w.A.copy_from(p.hessenberg);
         w.B.copy_from(p.accumulated);
     },
     [](Work& w, const Pipeline& p) {
         hessenberg_qr(p.n, w.A.get(), p.low, p.igh, w.B.get(), w.wi.data(), w.wr.data(), &w.ierr);
     }},
    // The QR stage for the eigenvalues alone: no B.
    {"hessenberg_qr_values", everything, [](Work& w, const Pipeline& p) { w.A.copy_from(p.hessenberg); },
     [](Work& w, const Pipeline& p) {
         QrRun values_only;
         values_only.vectors = false;
         hessenberg_qr_with(p.n, w.A.get(), p.low, p.igh, nullptr, w.wi.data(), w.wr.data(), &w.ierr, values_only);
     }},
    {"balance_back_transform", everything, [](Work& w, const Pipeline& p) { w.B.copy_from(p.qr_vectors); },
     [](Work& w, const Pipeline& p) { balance_back_transform(p.n, w.B.get(), p.low, p.igh, p.scale.data()); }},
    {"normalize_vectors", everything, [](Work& w, const Pipeline& p) { w.B.copy_from(p.back_transformed); },
     [](Work& w, const Pipeline& p) { normalize_vectors(p.n, w.B.get(), p.wi.data()); }},
    // The whole solve with eigenvectors, from the matrix as given.
    {"solve_eigen", given_only, [](Work& w, const Pipeline& p) { w.A.copy_from(p.given); },
     [](Work& w, const Pipeline& p) {
         solve_eigen(p.n, w.A.get(), w.B.get(), w.scale.data(), w.pivots.data(), w.wr.data(), w.wi.data(),
                     true, &w.ierr);
     }},
    // The whole solve for the eigenvalues alone.
    {"solve_eigen_values", given_only, [](Work& w, const Pipeline& p) { w.A.copy_from(p.given); },
     [](Work& w, const Pipeline& p) {
         solve_eigen(p.n, w.A.get(), nullptr, w.scale.data(), w.pivots.data(), w.wr.data(),
                     w.wi.data(), false, &w.ierr);
     }},
};

// The nominal flops of the reduction of the middle block low..igh: at each
// step every row 0..igh takes a column operation per multiplier and every
// row below the pivot a row operation right of column m, 2 flops each.
double reduction_flops(const Pipeline& p)
{
    double flops = 0.0;
    for (int m = p.low + 1; m <= p.igh - 1; ++m) {
        const double rows = p.igh - m;
        flops += 2.0 * rows * (p.igh + 1) + 2.0 * rows * (p.n - m - 1);
    }
    return flops;
}

void run_stage(benchmark::State& state, const Stage* stage, int n)
{
    const Pipeline& p = pipeline(n, stage->needs);
    Work w(n);
    const bool two_threads = stage->call == reduce_on_two_threads;
    {
        bench::CallTimer timer(state, two_threads ? bench::CallTimer::Clock::wall
                                                  : bench::CallTimer::Clock::thread);
        for (auto _ : state) {
            timer.iteration([&] { stage->prepare(w, p); }, [&] { stage->call(w, p); });
        }
    }
    // The reduction's nominal rate, in flops per second of the time reported.
    if (std::string(stage->name).rfind("reduce_to_hessenberg", 0) == 0) {
        state.counters["flops"] = benchmark::Counter(reduction_flops(p) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
    }
    if (w.ierr != -1) {
        state.SkipWithError(("ierr = " + std::to_string(w.ierr)).c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    for (int n : bench::sizes()) {
        for (const Stage& s : stages) {
            const std::string name = std::string(s.name) + "/" + std::to_string(n);
            bench::manual_timing(benchmark::RegisterBenchmark(name.c_str(), run_stage, &s, n), n);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
