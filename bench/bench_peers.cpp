// bench_peers: Korvane's solve against the libraries a user would otherwise
// pick, in one process, on the same matrix, each with all eigenvalues and the
// right eigenvectors:
//   OpenBLAS dgeev and reference LAPACK dgeev (jobvl = 'N', jobvr = 'V'),
//   Eigen's EigenSolver, GSL's gsl_eigen_nonsymmv;
// and for the eigenvalues alone, Korvane's solve without vectors against
// OpenBLAS dgeev with jobvr = 'N'. First all of them on one thread; then, with
// the vectors, Korvane, OpenBLAS and Eigen on two (Korvane's
// SolveSettings::threads, openblas_set_num_threads, Eigen::setNbThreads;
// reference LAPACK and GSL have no threads of their own).
// Only the solver call is timed, on one thread as the CPU time of the calling
// thread, on two as wall time (see manual_timing.h); laying the matrix into
// each library's own arrays and allocating its workspace are not. At the end
// tables give the median seconds and the ratio Korvane / peer for each order:
// with vectors, for the eigenvalues alone, and on two threads beside one.
//
// Both LAPACKs export dgeev_, so neither is linked: each is opened by path
// with dlopen (lapack_peers.h). OpenBLAS runs in a process of its own with
// the kernels it picks itself, OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE
// removed from that process's environment alone; when the environment sets
// either, OpenBLAS-f gives the figure with the kernels it forces beside it
// (openblas_process.h). Both children time their calls as this process does.
//
// Options (before or among Google Benchmark's own):
//   --max-n=N       largest order (also KORVANE_BENCH_MAX_N; default 2000, up
//                   to 4000, where only Korvane and OpenBLAS run)
//   --slow-max-n=N  largest order for Eigen and GSL, which take minutes at
//                   n = 2000 (also KORVANE_BENCH_SLOW_MAX_N; default 1000)
//   --reps=R        repetitions of every measurement (also KORVANE_BENCH_REPS;
//                   by default fewer as n grows)
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <gsl/gsl_eigen.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_version.h>
#include <Eigen/Eigenvalues>

#include "bench_common.h"
#include "korvane_solver.h"
#include "lapack_peers.h"
#include "manual_timing.h"
#include "openblas_child.h"
#include "openblas_process.h"

extern char** environ;

using namespace korvane;

namespace {

using Eigenvalues = std::vector<std::complex<double>>;

// One library under comparison. load() lays the matrix (row by row) into the
// library's own arrays, untimed; solve() is the call that is timed.
class Solver {
public:
    virtual ~Solver() = default;
    virtual void load(const std::vector<double>& a) = 0;
    virtual bool solve() = 0;
    virtual Eigenvalues eigenvalues() const = 0;
    // Times of the last solve, for a solver that measures them itself;
    // stable from construction on.
    virtual const bench::Times* measured() const { return nullptr; }
};

Eigenvalues complex_pairs(const std::vector<double>& re, const std::vector<double>& im)
{
    Eigenvalues out(re.size());
    for (size_t i = 0; i < re.size(); ++i) {
        out[i] = {re[i], im[i]};
    }
    return out;
}

class KorvaneSolver : public Solver {
public:
    KorvaneSolver(int n, bool vectors, int threads)
        : n_(n), vectors_(vectors), A_(n), B_(n), scale_(n), trace_(n), wr_(n), wi_(n)
    {
        settings_.threads = threads;
    }
    void load(const std::vector<double>& a) override
    {
        for (int i = 0; i < n_; ++i) {
            std::memcpy(A_[i], &a[static_cast<size_t>(i) * n_], sizeof(double) * static_cast<size_t>(n_));
        }
    }
    bool solve() override
    {
        solve_eigen(n_, A_.get(), B_.get(), scale_.data(), trace_.data(), wr_.data(), wi_.data(),
                    vectors_, &ierr_, settings_);
        return ierr_ == -1;
    }
    Eigenvalues eigenvalues() const override { return complex_pairs(wr_, wi_); }

private:
    int n_;
    bool vectors_;
    bench::RowMatrix A_, B_;
    std::vector<double> scale_;
    std::vector<int> trace_;
    std::vector<double> wr_, wi_;
    SolveSettings settings_;
    int ierr_ = 0;
};

// Reference LAPACK in this process.
class LapackSolver : public Solver {
public:
    LapackSolver(const bench::Lapack& l, int threads, int n, char jobvr)
        : call_(l.dgeev, l.set_threads, threads, n, jobvr)
    {
    }
    void load(const std::vector<double>& a) override { call_.load(a.data()); }
    bool solve() override { return call_.solve(); }
    Eigenvalues eigenvalues() const override { return complex_pairs(call_.wr(), call_.wi()); }

private:
    bench::DgeevCall call_;
};

using bench::OpenblasProcess;

class OpenblasSolver : public Solver {
public:
    OpenblasSolver(bool own_kernels, int threads, int n, char jobvr)
        : child_(own_kernels), n_(n)
    {
        ready_ = child_.ask({bench::Op::setup, n, threads, jobvr});
    }
    void load(const std::vector<double>& a) override
    {
        ready_ = ready_ && child_.ask({bench::Op::load, n_, 0, 0}, a.data(), a.size() * sizeof(double));
    }
    bool solve() override
    {
        times_ = {};
        return ready_ && child_.ask({bench::Op::solve, n_, 0, 0}) && child_.get(&times_, sizeof times_);
    }
    const bench::Times* measured() const override { return &times_; }
    Eigenvalues eigenvalues() const override
    {
        std::vector<double> wr(n_), wi(n_);
        if (!child_.ask({bench::Op::eigenvalues, n_, 0, 0}) ||
            !child_.get(wr.data(), wr.size() * sizeof(double)) ||
            !child_.get(wi.data(), wi.size() * sizeof(double))) {
            return {};
        }
        return complex_pairs(wr, wi);
    }

private:
    // Asking is talking to the child, even for what reads as a query.
    mutable OpenblasProcess child_;
    int n_;
    bool ready_ = false;
    bench::Times times_{};
};

// Eigen runs its matrix products on Eigen::nbThreads() OpenMP threads when
// built with OpenMP, as this benchmark is; EigenSolver has no threads of its
// own beyond them.
class EigenPeer : public Solver {
public:
    EigenPeer(int n, int threads) : n_(n), threads_(threads), m_(n, n), solver_(n) {}
    void load(const std::vector<double>& a) override
    {
        for (int i = 0; i < n_; ++i) {
            for (int j = 0; j < n_; ++j) {
                m_(i, j) = a[static_cast<size_t>(i) * n_ + j];
            }
        }
        Eigen::setNbThreads(threads_);
    }
    bool solve() override
    {
        solver_.compute(m_, true);
        return solver_.info() == Eigen::Success;
    }
    Eigenvalues eigenvalues() const override
    {
        const auto& v = solver_.eigenvalues();
        return Eigenvalues(v.data(), v.data() + v.size());
    }

private:
    int n_;
    int threads_;
    Eigen::MatrixXd m_;
    Eigen::EigenSolver<Eigen::MatrixXd> solver_;
};

class GslPeer : public Solver {
public:
    explicit GslPeer(int n)
        : n_(n), m_(gsl_matrix_alloc(n, n)), eval_(gsl_vector_complex_alloc(n)),
          evec_(gsl_matrix_complex_alloc(n, n)), work_(gsl_eigen_nonsymmv_alloc(n))
    {
    }
    ~GslPeer() override
    {
        gsl_eigen_nonsymmv_free(work_);
        gsl_matrix_complex_free(evec_);
        gsl_vector_complex_free(eval_);
        gsl_matrix_free(m_);
    }
    GslPeer(const GslPeer&) = delete;
    GslPeer& operator=(const GslPeer&) = delete;
    void load(const std::vector<double>& a) override
    {
        for (int i = 0; i < n_; ++i) {
            std::memcpy(gsl_matrix_ptr(m_, i, 0), &a[static_cast<size_t>(i) * n_],
                        sizeof(double) * static_cast<size_t>(n_));
        }
    }
    bool solve() override { return gsl_eigen_nonsymmv(m_, eval_, evec_, work_) == GSL_SUCCESS; }
    Eigenvalues eigenvalues() const override
    {
        Eigenvalues out(n_);
        for (int i = 0; i < n_; ++i) {
            const gsl_complex z = gsl_vector_complex_get(eval_, i);
            out[i] = {GSL_REAL(z), GSL_IMAG(z)};
        }
        return out;
    }

private:
    int n_;
    gsl_matrix* m_;
    gsl_vector_complex* eval_;
    gsl_matrix_complex* evec_;
    gsl_eigen_nonsymmv_workspace* work_;
};

// ---- The runs -------------------------------------------------------------

// Above this order only Korvane and OpenBLAS run: the others take many
// minutes there.
const int large_from = 2001;

struct Peer {
    std::string name;
    bool slow;  // limited to --slow-max-n
    std::function<std::unique_ptr<Solver>(int)> make;  // null when not available
    bool values_only = false;  // the eigenvalues alone
    int threads = 1;
    bool large = false;  // runs above 2000 as well
};

const std::vector<double>& matrix(int n)
{
    static int kept_n = 0;
    static std::vector<double> kept;
    if (kept_n != n) {
        kept = bench::random_entries(n);
        kept_n = n;
    }
    return kept;
}

// Korvane's eigenvalues for each order, kept from its own run (or found
// untimed when that run was filtered out), to check every peer against.
std::map<int, Eigenvalues>& korvane_eigenvalues()
{
    static std::map<int, Eigenvalues> kept;
    return kept;
}

const Eigenvalues& reference(int n)
{
    auto& kept = korvane_eigenvalues();
    if (kept.find(n) == kept.end()) {
        KorvaneSolver k(n, true, 1);
        k.load(matrix(n));
        k.solve();
        kept[n] = k.eigenvalues();
    }
    return kept[n];
}

// The largest distance from an eigenvalue of the peer to the nearest of
// Korvane's, relative to the largest magnitude: near rounding level when both
// solved the same problem.
double deviation(const Eigenvalues& peer, const Eigenvalues& ref)
{
    double radius = 0.0;
    for (const auto& z : ref) {
        radius = std::max(radius, std::abs(z));
    }
    double worst = 0.0;
    for (const auto& z : peer) {
        double nearest = INFINITY;
        for (const auto& r : ref) {
            nearest = std::min(nearest, std::abs(z - r));
        }
        worst = std::max(worst, nearest);
    }
    return worst / std::max(radius, 1.0);
}

void run_peer(benchmark::State& state, const Peer* peer, int n)
{
    const std::vector<double>& a = matrix(n);
    std::unique_ptr<Solver> solver = peer->make(n);
    bool ok = true;
    {
        // One thread: its CPU time; more: the wall clock.
        bench::CallTimer timer(state, peer->threads > 1 ? bench::CallTimer::Clock::wall
                                                        : bench::CallTimer::Clock::thread);
        const bench::Times* own = solver->measured();
        for (auto _ : state) {
            if (own != nullptr) {
                solver->load(a);
                ok = solver->solve();
                timer.measured(own->wall, own->thread, own->process);
            } else {
                timer.iteration([&] { solver->load(a); }, [&] { ok = solver->solve(); });
            }
            if (!ok) {
                state.SkipWithError("the solver reported a failure");
                return;
            }
        }
    }
    if (peer->name == "Korvane") {
        korvane_eigenvalues()[n] = solver->eigenvalues();
    }
    state.counters["deviation"] = deviation(solver->eigenvalues(), reference(n));
}

// Repetitions and calls per repetition: the small orders are repeated more,
// since one call is short and the machine is noisy.
void plan(benchmark::internal::Benchmark* b, int n, int reps)
{
    b->UseManualTime()->Unit(benchmark::kMillisecond);
    const int calls = n <= 100 ? 10 : n <= 200 ? 3 : 1;
    const int default_reps = n <= 100 ? 9 : n <= 200 ? 7 : n <= 500 ? 5 : n <= 1000 ? 3 : 1;
    b->Iterations(calls)->Repetitions(reps > 0 ? reps : default_reps);
}

// The median of what was measured, or -1 when nothing was.
double median_of(std::vector<double> s)
{
    if (s.empty()) {
        return -1.0;
    }
    std::sort(s.begin(), s.end());
    const size_t k = s.size() / 2;
    return s.size() % 2 == 1 ? s[k] : 0.5 * (s[k - 1] + s[k]);
}

struct Cell {
    std::vector<double> seconds;  // thread CPU time of one call, per repetition
    std::vector<double> wall;     // wall time of one call, per repetition
    double median_aggregate = -1.0;
    double deviation = -1.0;
    double helpers = 0.0;  // CPU time of other threads, per second of the caller's
    bool failed = false;

    double median() const { return seconds.empty() ? median_aggregate : median_of(seconds); }
};

using CellKey = std::pair<int, int>;  // (order, peer index)

// The usual console output, and the seconds of every repetition collected
// for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter(std::map<std::string, CellKey> keys, bool color)
        : benchmark::ConsoleReporter(color ? OO_ColorTabular : OO_Tabular), keys_(std::move(keys))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto key = keys_.find(r.run_name.function_name);
            if (key == keys_.end()) {
                continue;
            }
            Cell& cell = cells[key->second];
            if (r.error_occurred) {
                cell.failed = true;
                continue;
            }
            if (r.run_type == Run::RT_Iteration) {
                cell.seconds.push_back(r.real_accumulated_time / static_cast<double>(r.iterations));
                auto counter = [&](const char* name) {
                    auto c = r.counters.find(name);
                    return c == r.counters.end() ? -1.0 : c->second.value;
                };
                cell.wall.push_back(counter("wall"));
                cell.deviation = std::max(cell.deviation, counter("deviation"));
                cell.helpers = std::max(cell.helpers, counter("helpers"));
            } else if (r.aggregate_name == "median") {
                cell.median_aggregate = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            }
        }
    }

    std::map<CellKey, Cell> cells;

private:
    std::map<std::string, CellKey> keys_;
};

std::string cell_text(double v, const char* format)
{
    if (v < 0.0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// A quotient of two columns of a table: peers[num] time / peers[den] time.
struct Ratio {
    std::string label;
    size_t num, den;
};

// One table of median seconds: a row per order, a column per peer named in
// columns, then the ratios; wall times when wall is true.
void print_times(const std::vector<Peer>& peers, const std::vector<size_t>& columns,
                 const std::vector<Ratio>& ratios, const std::vector<int>& orders,
                 const std::map<CellKey, Cell>& cells, bool wall)
{
    auto find = [&](int n, size_t p) -> const Cell* {
        auto c = cells.find({n, static_cast<int>(p)});
        return c == cells.end() || c->second.failed ? nullptr : &c->second;
    };
    auto seconds = [&](int n, size_t p) {
        const Cell* c = find(n, p);
        return c == nullptr ? -1.0 : wall ? median_of(c->wall) : c->median();
    };
    std::printf("%6s", "n");
    for (size_t p : columns) {
        std::printf(" %11.11s", peers[p].name.c_str());
    }
    for (const Ratio& r : ratios) {
        std::printf(" %11.11s", r.label.c_str());
    }
    std::printf("\n");
    for (int n : orders) {
        std::printf("%6d", n);
        for (size_t p : columns) {
            std::printf(" %11s", cell_text(seconds(n, p), "%.4g").c_str());
        }
        for (const Ratio& r : ratios) {
            const double a = seconds(n, r.num);
            const double b = seconds(n, r.den);
            std::printf(" %11s", cell_text(a > 0.0 && b > 0.0 ? a / b : -1.0, "%.3g").c_str());
        }
        std::printf("\n");
    }
}

void print_table(const std::vector<Peer>& peers, const std::vector<int>& orders,
                 const std::map<CellKey, Cell>& cells, int slow_max_n)
{
    // The peers with eigenvectors, Korvane first, those without, and those
    // on two threads.
    std::vector<size_t> full, values, two;
    for (size_t p = 0; p < peers.size(); ++p) {
        (peers[p].threads > 1 ? two : peers[p].values_only ? values : full).push_back(p);
    }
    std::vector<Ratio> full_ratios;
    for (size_t p = 1; p < full.size(); ++p) {
        full_ratios.push_back({"K/" + peers[full[p]].name, full[0], full[p]});
    }

    std::printf("\nMedian CPU seconds of one solve with eigenvectors, single thread, same matrix "
                "(uniform in [-1, 1]);\nK/peer = Korvane time / peer time (below 1: Korvane faster).\n\n");
    print_times(peers, full, full_ratios, orders, cells, false);
    // On a quiet machine these equal the CPU seconds above.
    std::printf("\nMedian wall seconds of the same calls:\n\n");
    print_times(peers, full, {}, orders, cells, true);

    if (!values.empty()) {
        // Korvane without vectors against Korvane with them, and against each
        // peer without them.
        std::vector<size_t> columns = values;
        columns.push_back(full[0]);
        std::vector<Ratio> ratios = {{"Kv/K", values[0], full[0]}};
        for (size_t p = 1; p < values.size(); ++p) {
            ratios.push_back({"Kv/" + peers[values[p]].name, values[0], values[p]});
        }
        std::printf("\nMedian CPU seconds of one solve for the eigenvalues alone, single thread, same "
                    "matrix;\nKv/K = Korvane without vectors / Korvane with them, Kv/peer = Korvane "
                    "without vectors / peer without vectors.\n\n");
        print_times(peers, columns, ratios, orders, cells, false);
        std::printf("\nMedian wall seconds of the same calls:\n\n");
        print_times(peers, columns, {}, orders, cells, true);
    }

    if (!two.empty()) {
        // On two threads against each peer on two, and against itself on one,
        // all by the wall clock.
        std::vector<Ratio> ratios;
        for (size_t i = 1; i < two.size(); ++i) {
            ratios.push_back({"K/" + peers[two[i]].name, two[0], two[i]});
        }
        for (size_t p : two) {
            for (size_t q : full) {
                if (peers[p].name == peers[q].name + "-2t") {
                    ratios.push_back({peers[q].name.substr(0, 4) + " 2t/1t", p, q});
                }
            }
        }
        std::printf("\nTwo threads: median wall seconds of one solve with eigenvectors, same "
                    "matrix;\nK/peer as above, both on two threads; 2t/1t = wall seconds on two "
                    "threads / wall seconds on one.\n\n");
        print_times(peers, two, ratios, orders, cells, true);
    }

    double helpers = 0.0;
    for (const auto& cell : cells) {
        if (peers[static_cast<size_t>(cell.first.second)].threads == 1) {
            helpers = std::max(helpers, cell.second.helpers);
        }
    }
    if (helpers > 0.05) {
        std::printf("\nWARNING: other threads of the process used %.0f%% of a single-thread call's "
                    "CPU time: a peer is not single-threaded, and the CPU seconds of the calling "
                    "thread undercount its work.\n",
                    100.0 * helpers);
    }

    std::printf("\nLargest distance of a peer's eigenvalue from Korvane's nearest, relative to the "
                "spectral radius:\n");
    for (size_t p = 1; p < peers.size(); ++p) {
        double worst = -1.0;
        for (int n : orders) {
            auto c = cells.find({n, static_cast<int>(p)});
            if (c != cells.end() && !c->second.failed) {
                worst = std::max(worst, c->second.deviation);
            }
        }
        std::printf("  %-16s %s\n", peers[p].name.c_str(), cell_text(worst, "%.2g").c_str());
    }
    bool skipped = false;
    for (const Peer& p : peers) {
        skipped = skipped || (p.slow && !orders.empty() && orders.back() > slow_max_n);
    }
    if (skipped) {
        std::printf("\nEigen and GSL were not run above n = %d: they take minutes there "
                    "(--slow-max-n=N to run them).\n",
                    std::min(slow_max_n, large_from - 1));
    }
    if (!orders.empty() && orders.back() >= large_from) {
        std::printf("Above n = %d only Korvane and OpenBLAS run.\n", large_from - 1);
    }
    for (const Peer& p : peers) {
        if (!p.make) {
            std::printf("%s was not available and is not in the table.\n", p.name.c_str());
        }
    }
}

// The value of --name=value in argv (removed from it), or of the variable,
// or fallback.
int option(int& argc, char** argv, const char* name, const char* variable, int fallback)
{
    const std::string prefix = std::string("--") + name + "=";
    int value = fallback;
    if (const char* v = std::getenv(variable); v != nullptr && *v != '\0') {
        value = std::atoi(v);
    }
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            value = std::atoi(argv[i] + prefix.size());
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return value;
}

}  // namespace

int main(int argc, char** argv)
{
    const int max_n = option(argc, argv, "max-n", "KORVANE_BENCH_MAX_N", 0);
    if (max_n > 0) {
        setenv("KORVANE_BENCH_MAX_N", std::to_string(max_n).c_str(), 1);
    }
    const int slow_max_n = option(argc, argv, "slow-max-n", "KORVANE_BENCH_SLOW_MAX_N", 1000);
    const int reps = option(argc, argv, "reps", "KORVANE_BENCH_REPS", 0);
    gsl_set_error_handler_off();

    const bench::Lapack reference_lapack = bench::open_reference_lapack();
    auto reference_peer = [&](const char* jobvr) -> std::function<std::unique_ptr<Solver>(int)> {
        if (reference_lapack.dgeev == nullptr) {
            return nullptr;
        }
        return [&reference_lapack, jobvr](int n) {
            return std::make_unique<LapackSolver>(reference_lapack, 1, n, *jobvr);
        };
    };
    // OpenBLAS with the kernels it picks itself, and with those the
    // environment forces when it forces any: each in a child of its own.
    const bool forced = std::getenv("OPENBLAS_CORETYPE") != nullptr ||
                        std::getenv("OPENBLAS_L2_SIZE") != nullptr;
    const std::string own_about = OpenblasProcess(true).about();
    const std::string forced_about = forced ? OpenblasProcess(false).about() : "";
    auto openblas_peer = [](const std::string& about, bool own_kernels, const char* jobvr,
                            int threads) -> std::function<std::unique_ptr<Solver>(int)> {
        if (about.empty() || about.rfind("not ", 0) == 0) {
            return nullptr;
        }
        return [own_kernels, jobvr, threads](int n) {
            return std::make_unique<OpenblasSolver>(own_kernels, threads, n, *jobvr);
        };
    };
    auto korvane = [](bool vectors, int threads) {
        return [vectors, threads](int n) { return std::make_unique<KorvaneSolver>(n, vectors, threads); };
    };
    auto eigen = [](int threads) {
        return [threads](int n) { return std::make_unique<EigenPeer>(n, threads); };
    };
    // Korvane first in each group: the ratios are against it. Every run on
    // one thread comes before any on two (see main's registration), so that
    // no helper thread of a library is about while a single thread is timed.
    std::vector<Peer> peers = {
        {"Korvane", false, korvane(true, 1), false, 1, true},
        {"OpenBLAS", false, openblas_peer(own_about, true, "V", 1), false, 1, true},
    };
    if (forced) {
        peers.push_back({"OpenBLAS-f", false, openblas_peer(forced_about, false, "V", 1), false, 1, true});
    }
    const std::vector<Peer> others = {
        {"LAPACK", false, reference_peer("V")},
        {"Eigen", true, eigen(1)},
        {"GSL", true, [](int n) { return std::make_unique<GslPeer>(n); }},
        {"Korvane-v", false, korvane(false, 1), true, 1, true},
        {"OpenBLAS-v", false, openblas_peer(own_about, true, "N", 1), true, 1, true},
        {"Korvane-2t", false, korvane(true, 2), false, 2, true},
        {"OpenBLAS-2t", false, openblas_peer(own_about, true, "V", 2), false, 2, true},
        {"Eigen-2t", true, eigen(2), false, 2},
    };
    peers.insert(peers.end(), others.begin(), others.end());
    std::printf("Korvane        solve_eigen with eigenvectors\n");
    std::printf("Korvane-v      solve_eigen without eigenvectors\n");
    std::printf("OpenBLAS-v     dgeev (N, N), the same library\n");
    std::printf("Korvane-2t     solve_eigen with eigenvectors, SolveSettings::threads = 2\n");
    std::printf("OpenBLAS-2t    dgeev (N, V) after openblas_set_num_threads(2)\n");
    std::printf("Eigen-2t       Eigen after Eigen::setNbThreads(2)\n");
    std::printf("OpenBLAS       dgeev (N, V) in a process of its own, OPENBLAS_CORETYPE and "
                "OPENBLAS_L2_SIZE unset there: %s\n", own_about.c_str());
    if (forced) {
        const char* core = std::getenv("OPENBLAS_CORETYPE");
        const char* l2 = std::getenv("OPENBLAS_L2_SIZE");
        std::printf("OpenBLAS-f     dgeev (N, V) in a process of its own with the environment's "
                    "OPENBLAS_CORETYPE=%s OPENBLAS_L2_SIZE=%s: %s\n",
                    core != nullptr ? core : "(unset)", l2 != nullptr ? l2 : "(unset)",
                    forced_about.c_str());
    }
    std::printf("LAPACK         reference dgeev (N, V): %s\n", reference_lapack.about.c_str());
    std::printf("Eigen          EigenSolver<MatrixXd>::compute(A, true), Eigen %d.%d.%d, SIMD: %s, "
                "%s\n",
                EIGEN_WORLD_VERSION, EIGEN_MAJOR_VERSION, EIGEN_MINOR_VERSION,
                Eigen::SimdInstructionSetsInUse(),
#if defined(_OPENMP)
                "products on Eigen::setNbThreads OpenMP threads"
#else
                "no OpenMP: Eigen on two threads is Eigen on one"
#endif
    );
    std::printf("GSL            gsl_eigen_nonsymmv, GSL %s\n", GSL_VERSION);
    std::printf("\n");
    std::fflush(stdout);
    // For bench/cost_chart.py, which names the kernels on its chart.
    benchmark::AddCustomContext("openblas_kernels", own_about);

    const std::vector<int> orders = bench::sizes(100);
    std::map<std::string, CellKey> keys;
    auto add = [&](size_t p, int n) {
        const Peer& peer = peers[p];
        if (!peer.make || (peer.slow && n > slow_max_n) || (!peer.large && n >= large_from)) {
            return;
        }
        const std::string name = peer.name + "/" + std::to_string(n);
        plan(benchmark::RegisterBenchmark(name.c_str(), run_peer, &peer, n), n, reps);
        keys[name] = {n, static_cast<int>(p)};
    };
    // One thread order by order; then two threads library by library.
    for (int n : orders) {
        for (size_t p = 0; p < peers.size(); ++p) {
            if (peers[p].threads == 1) {
                add(p, n);
            }
        }
    }
    for (size_t p = 0; p < peers.size(); ++p) {
        for (int n : orders) {
            if (peers[p].threads > 1) {
                add(p, n);
            }
        }
    }
    // A reporter of one's own does not see --benchmark_color.
    bool color = isatty(STDOUT_FILENO) != 0;
    for (int i = 1; i < argc; ++i) {
        color = color && std::strcmp(argv[i], "--benchmark_color=false") != 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    TableReporter reporter(keys, color);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_table(peers, orders, reporter.cells, slow_max_n);
    benchmark::Shutdown();
    return 0;
}
