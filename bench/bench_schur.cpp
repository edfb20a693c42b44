// bench_schur: the orthogonal engine's real Schur form against OpenBLAS in
// the same run.
//
//   Schur/<who>/n/threads        A = Z T Z^T with the Schur vectors, the
//                                reduction included: korvane::schur_decompose
//                                against dgees (jobvs V, no sorting)
//   Eigenvalues/<who>/n/threads  the eigenvalues alone: schur_decompose
//                                without Z against dgeev (N, N)
//   Accuracy/<kind>/n            ||A - Z T Z^T||_F / (||A||_F n eps) and
//                                ||Z^T Z - I||_F / (n eps) of both, on the
//                                same matrix (counters korvane_residual,
//                                korvane_orthogonality, lapack_residual,
//                                lapack_orthogonality), measured by the same
//                                code; the time is Korvane's
//
// OpenBLAS runs in a child process (this program again, with --peer) whose
// environment lacks OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE, so that it
// picks its own kernels; the child makes the same matrices from the same
// generator. One thread is timed by the calling thread's CPU time, more by
// the wall clock (manual_timing.h).
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kernels/gemm.h"
#include "korvane_solver.h"
#include "lapack_peers.h"
#include "manual_timing.h"
#include "openblas_process.h"
#include "thread/worker_pool.h"

// The environment that the Peer constructor copies, minus OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE,
// for the child it spawns.
extern char** environ;

namespace {

// ---- The matrices, the same in both processes ----

enum Kind : int32_t { random_kind = 0, graded_kind = 1, near_jordan_kind = 2 };
// Indexed by a Kind value to label Accuracy results, so its order must follow the enum: random,
// graded, near_jordan.
const char* const kind_names[] = {"random", "graded", "near_jordan"};

// A 64-bit linear congruential generator whose state wraps modulo 2^64 by unsigned arithmetic, so
// one seed yields the same sequence in both processes.
struct Lcg {
    uint64_t s;
    double uniform()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits (s >> 11, in [0, 2^53)) times 2^-52 lie in [0, 2), and subtracting 1
        // gives [-1, 1); for example s >> 11 = 2^52 gives 0.0.
        return static_cast<double>(s >> 11) * 0x1p-52 - 1.0;
    }
};

// Row by row. random: uniform in [-1, 1); graded: d_i a_ij d_j with d from
// 1 down to 1e-6; near_jordan: a Jordan block of eigenvalue 1 plus 1e-10
// times random entries, conjugated by two random reflections.
std::vector<double> make_matrix(Kind kind, int n)
{
    // Seeded from n and the kind, so each (kind, n) pair has its own matrix that both processes
    // rebuild identically; kind 1 with n = 1000 seeds 7919001.
    Lcg rnd{static_cast<uint64_t>(n) * 7919 + static_cast<uint64_t>(kind)};
    std::vector<double> a(static_cast<size_t>(n) * n);
    for (double& x : a)
        x = rnd.uniform();
    // Entry (i, j) is scaled by 10^(-3i/n) * 10^(-3j/n): 1 at (0, 0), 1e-3 at (n/2, n/2) and close
    // to 1e-6 at (n-1, n-1).
    if (kind == graded_kind) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                a[static_cast<size_t>(i) * n + j] *= std::pow(10.0, -6.0 * (i + j) / (2.0 * n));
    } else if (kind == near_jordan_kind) {
        // The random entries are shrunk to a 1e-10 perturbation first, then ones are added on the
        // diagonal and the superdiagonal to form the Jordan block.
        for (double& x : a)
            x *= 1e-10;
        for (int i = 0; i < n; ++i) {
            a[static_cast<size_t>(i) * n + i] += 1.0;
            if (i + 1 < n)
                a[static_cast<size_t>(i) * n + i + 1] += 1.0;
        }
        // Each pass draws a fresh v; P is symmetric and orthogonal, so P A P is a similarity and
        // keeps the eigenvalues of the perturbed Jordan block.
        for (int r = 0; r < 2; ++r) {
            std::vector<double> v(n);
            double vv = 0.0;
            for (double& x : v) {
                x = rnd.uniform();
                vv += x * x;
            }
            // A <- P A P, P = I - 2 v v^T / v^T v.
            std::vector<double> w(n, 0.0);
            // w = v^T A, then A -= (2 / vv) v w, which together give P A.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    w[j] += v[i] * a[static_cast<size_t>(i) * n + j];
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    a[static_cast<size_t>(i) * n + j] -= 2.0 / vv * v[i] * w[j];
            // w is reused, now as A v, so it must be zeroed first; the second update then
            // right-multiplies by P.
            std::fill(w.begin(), w.end(), 0.0);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    w[i] += a[static_cast<size_t>(i) * n + j] * v[j];
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    a[static_cast<size_t>(i) * n + j] -= 2.0 / vv * w[i] * v[j];
        }
    }
    return a;
}

// ||A - Z T Z^T||_F / (||A||_F n eps) and ||Z^T Z - I||_F / (n eps), all
// row by row, by the fixed-order product.
void ratios(int n, const std::vector<double>& A, const std::vector<double>& T, const std::vector<double>& Z,
            double* residual, double* orthogonality)
{
    using korvane::kernels::gemm;
    using korvane::kernels::Op;
    // The pool is sized to every available core whatever thread count the benchmark ran with, and
    // is built anew on each call.
    korvane::WorkerPool pool(korvane::available_cores());
    // R starts as A and G as -I, so the products accumulated into them leave A - Z T Z^T and Z^T Z
    // - I; ZT starts at zero for the plain product Z T.
    std::vector<double> ZT(A.size(), 0.0), R = A;
    gemm(Op::none, Op::none, n, n, n, false, Z.data(), n, T.data(), n, ZT.data(), n, &pool);
    gemm(Op::none, Op::transpose, n, n, n, true, ZT.data(), n, Z.data(), n, R.data(), n, &pool);
    double r = 0.0, a = 0.0;
    for (size_t k = 0; k < A.size(); ++k) {
        r += R[k] * R[k];
        a += A[k] * A[k];
    }
    std::vector<double> G(A.size(), 0.0);
    for (int i = 0; i < n; ++i)
        G[static_cast<size_t>(i) * n + i] = -1.0;
    gemm(Op::transpose, Op::none, n, n, n, false, Z.data(), n, Z.data(), n, G.data(), n, &pool);
    double g = 0.0;
    for (double x : G)
        g += x * x;
    *residual = std::sqrt(r) / (std::sqrt(a) * n * DBL_EPSILON);
    *orthogonality = std::sqrt(g) / (n * DBL_EPSILON);
}

// ---- The peer's side ----

enum Routine : int32_t { dgees_vectors = 1, dgeev_values = 2 };

// Sent as raw bytes over a pipe; both ends run the same binary, so the layout matches. A nonzero
// accuracy asks the peer to compute the ratios as well.
struct PeerRequest {
    Routine routine;
    int32_t n;
    int32_t threads;
    Kind kind;
    int32_t accuracy;
};

// ok is 1 only when LAPACK returned info 0; an all-zero answer reads as a failure. The three times
// are in seconds from the wall, thread and process clocks.
struct PeerAnswer {
    int32_t ok;
    double wall, thread, process;
    double residual, orthogonality;
};

using Select = int (*)(const double*, const double*);
using Dgees = void (*)(const char* jobvs, const char* sort, Select select, const int* n, double* a,
                       const int* lda, int* sdim, double* wr, double* wi, double* vs, const int* ldvs,
                       double* work, const int* lwork, int* bwork, int* info, size_t, size_t);

// Rebuilds the matrix from the same generator and transposes it into the column-major layout the
// Fortran routines expect, then runs a workspace query (lwork -1) followed by the real call.
PeerAnswer run_peer(const bench::Lapack& openblas, Dgees dgees, const PeerRequest& r)
{
    PeerAnswer out{};
    const int n = r.n;
    const std::vector<double> A = make_matrix(r.kind, n);
    // With no thread setter, OpenBLAS keeps whatever thread count it chose itself.
    if (openblas.set_threads != nullptr)
        openblas.set_threads(r.threads);
    // vs needs full size only when Schur vectors are wanted; otherwise it and vl are one-element
    // placeholders.
    std::vector<double> a(A.size()), vs(r.routine == dgees_vectors ? A.size() : 1), wr(n), wi(n), vl(1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[static_cast<size_t>(j) * n + i] = A[static_cast<size_t>(i) * n + j];
    // one is the leading dimension passed for the unused eigenvector arrays.
    int info = 0, sdim = 0, query = -1, one = 1;
    double best = 0.0;
    std::vector<int> bwork(n);
    // The clocks start before the workspace query, so the query and the allocation of work are
    // inside the timed span.
    const double wall0 = bench::clock_seconds(CLOCK_MONOTONIC);
    const double process0 = bench::clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double thread0 = bench::clock_seconds(CLOCK_THREAD_CPUTIME_ID);
    if (r.routine == dgees_vectors) {
        // The two trailing 1s are the hidden lengths of the one-character Fortran string
        // arguments.
        dgees("V", "N", nullptr, &n, a.data(), &n, &sdim, wr.data(), wi.data(), vs.data(), &n, &best, &query,
              bwork.data(), &info, 1, 1);
        int lwork = static_cast<int>(best);
        std::vector<double> work(static_cast<size_t>(lwork));
        dgees("V", "N", nullptr, &n, a.data(), &n, &sdim, wr.data(), wi.data(), vs.data(), &n, work.data(),
              &lwork, bwork.data(), &info, 1, 1);
    } else {
        openblas.dgeev("N", "N", &n, a.data(), &n, wr.data(), wi.data(), vl.data(), &one, vl.data(), &one, &best,
                       &query, &info, 1, 1);
        int lwork = static_cast<int>(best);
        std::vector<double> work(static_cast<size_t>(lwork));
        openblas.dgeev("N", "N", &n, a.data(), &n, wr.data(), wi.data(), vl.data(), &one, vl.data(), &one,
                       work.data(), &lwork, &info, 1, 1);
    }
    out.thread = bench::clock_seconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    out.process = bench::clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    out.wall = bench::clock_seconds(CLOCK_MONOTONIC) - wall0;
    // A nonzero info makes Peer::ask return false, so the benchmark reports that OpenBLAS did not
    // converge.
    out.ok = info == 0 ? 1 : 0;
    // Ratios are computed only for dgees with accuracy requested; a (now T) and vs are transposed
    // back to row-major so the same ratios code as Korvane's measures them.
    if (out.ok && r.accuracy && r.routine == dgees_vectors) {
        std::vector<double> T(A.size()), Z(A.size());
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                T[static_cast<size_t>(i) * n + j] = a[static_cast<size_t>(j) * n + i];
                Z[static_cast<size_t>(i) * n + j] = vs[static_cast<size_t>(j) * n + i];
            }
        ratios(n, A, T, Z, &out.residual, &out.orthogonality);
    }
    return out;
}

// The child's protocol: first a 4-byte length and the description string, then one answer per
// request read from stdin until the read fails, which happens when the parent closes its end.
int peer_main()
{
    const bench::Lapack openblas = bench::open_openblas();
    const auto dgees =
        openblas.handle != nullptr ? reinterpret_cast<Dgees>(dlsym(openblas.handle, "dgees_")) : nullptr;
    // The parent checks for the "not loaded" prefix to decide whether the peer is running.
    const std::string about = dgees != nullptr ? openblas.about : "not loaded: " + openblas.about;
    const uint32_t length = static_cast<uint32_t>(about.size());
    if (!bench::write_all(STDOUT_FILENO, &length, sizeof length) ||
        !bench::write_all(STDOUT_FILENO, about.data(), about.size()))
        return 1;
    PeerRequest r;
    while (bench::read_all(STDIN_FILENO, &r, sizeof r)) {
        // Without dgees every request still gets an answer, all zeros, so the parent sees ok 0
        // instead of blocking.
        const PeerAnswer a = dgees != nullptr ? run_peer(openblas, dgees, r) : PeerAnswer{};
        if (!bench::write_all(STDOUT_FILENO, &a, sizeof a))
            return 1;
    }
    return 0;
}

// ---- The benchmark's side ----

// The peer process, started once, with OpenBLAS's kernel choice left to it.
class Peer {
public:
    // Copies the environment without the two OpenBLAS variables (rfind(prefix, 0) == 0 tests for
    // the prefix) and spawns this executable with --peer. Any failure leaves running_ false and
    // the peer answers no requests.
    Peer()
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("OPENBLAS_CORETYPE=", 0) != 0 && entry.rfind("OPENBLAS_L2_SIZE=", 0) != 0)
                env.push_back(entry);
        }
        // envp points into the strings of env, which stay alive until posix_spawn has copied them.
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, stdin becomes the read end of to_child and stdout the write end of
        // from_child, and the parent's ends are closed so end-of-file can be seen.
        posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, to_child[1]);
        posix_spawn_file_actions_addclose(&actions, from_child[0]);
        char path[4096];
        // readlink writes no terminating NUL; on failure size is -1, the path becomes empty and
        // posix_spawn fails.
        const ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
        path[size > 0 ? size : 0] = '\0';
        char peer[] = "--peer";
        char* argv[] = {path, peer, nullptr};
        const int spawned = posix_spawn(&pid_, path, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes the child's ends so that only the child holds them; otherwise closing
        // to_ would never end the child's read loop.
        close(to_child[0]);
        close(from_child[1]);
        to_ = to_child[1];
        from_ = from_child[0];
        uint32_t length = 0;
        // A length above 4096 is rejected before about_ is resized to it.
        if (spawned != 0 || !bench::read_all(from_, &length, sizeof length) || length > 4096)
            return;
        about_.resize(length);
        running_ = bench::read_all(from_, about_.data(), length) && about_.rfind("not loaded", 0) != 0;
    }
    // Closing to_ ends the child's request loop; waitpid then waits for it to exit. When no pipe
    // was opened both descriptors are still -1.
    ~Peer()
    {
        close(to_);
        close(from_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }
    bool running() const { return running_; }
    const std::string& about() const { return about_; }
    // Synchronous and one request at a time: false when the peer is not running, either pipe
    // transfer fails, or the routine did not succeed.
    bool ask(const PeerRequest& r, PeerAnswer* a)
    {
        return running_ && bench::write_all(to_, &r, sizeof r) && bench::read_all(from_, a, sizeof *a) && a->ok;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool running_ = false;
    std::string about_;
};

// Set in main before any benchmark runs, so the benchmark functions can reach the one Peer.
Peer* peer = nullptr;

// Korvane's schur_decompose on a fresh copy of the matrix.
void korvane_run(benchmark::State& state, bool vectors)
{
    const int n = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const std::vector<double> A = make_matrix(random_kind, n);
    std::vector<double> a, z(vectors ? A.size() : 0), wr(n), wi(n);
    korvane::SolveSettings settings;
    settings.threads = threads;
    int ierr = 0;
    bench::CallTimer timer(state, threads > 1 ? bench::CallTimer::Clock::wall : bench::CallTimer::Clock::thread);
    for (auto _ : state)
        timer.iteration([&] { a = A; },
                        [&] {
                            korvane::schur_decompose(n, a.data(), n, vectors ? z.data() : nullptr, n, wr.data(),
                                                     wi.data(), &ierr, settings);
                        });
    // Only the last iteration's ierr is checked, and -1 is the value treated as success.
    if (ierr != -1)
        state.SkipWithError("no convergence");
}

// Each iteration sends one request and hands the child's three measured times to the timer, which
// picks the one matching its clock; accuracy 0 skips the ratios.
void peer_run(benchmark::State& state, Routine routine)
{
    const int n = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    bench::CallTimer timer(state, threads > 1 ? bench::CallTimer::Clock::wall : bench::CallTimer::Clock::thread);
    for (auto _ : state) {
        PeerAnswer a{};
        if (!peer->ask(PeerRequest{routine, n, threads, random_kind, 0}, &a)) {
            state.SkipWithError("OpenBLAS did not run or converge");
            return;
        }
        timer.measured(a.wall, a.thread, a.process);
    }
}

// Times Korvane single-threaded once; afterwards t holds T and z holds Z, which ratios compares
// with A. The peer then runs dgees on the same kind and n, and its counters are set only if that
// succeeds.
void accuracy_run(benchmark::State& state)
{
    const Kind kind = static_cast<Kind>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const std::vector<double> A = make_matrix(kind, n);
    std::vector<double> t, z(A.size()), wr(n), wi(n);
    korvane::SolveSettings settings;
    settings.threads = 1;
    int ierr = 0;
    bench::CallTimer timer(state);
    for (auto _ : state)
        timer.iteration([&] { t = A; },
                        [&] {
                            korvane::schur_decompose(n, t.data(), n, z.data(), n, wr.data(), wi.data(), &ierr,
                                                     settings);
                        });
    if (ierr != -1) {
        state.SkipWithError("no convergence");
        return;
    }
    double residual = 0.0, orthogonality = 0.0;
    ratios(n, A, t, z, &residual, &orthogonality);
    state.counters["korvane_residual"] = residual;
    state.counters["korvane_orthogonality"] = orthogonality;
    PeerAnswer a{};
    if (peer->ask(PeerRequest{dgees_vectors, n, 1, kind, 1}, &a)) {
        state.counters["lapack_residual"] = a.residual;
        state.counters["lapack_orthogonality"] = a.orthogonality;
    }
    state.SetLabel(kind_names[kind]);
}

// Schur runs at n = 1000, 2000 and 4000, with 4 and 8 threads only at 4000; Eigenvalues uses one
// thread. Sizes of 2000 and up get one iteration, smaller ones three. Accuracy registers 3 kinds
// times 5 sizes, 15 benchmarks of one iteration each.
void register_all()
{
    const auto timed = [](benchmark::internal::Benchmark* b, int n) {
        b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(n >= 2000 ? 1 : 3);
    };
    for (int n : {1000, 2000, 4000}) {
        for (int threads : n == 4000 ? std::vector<int>{1, 4, 8} : std::vector<int>{1}) {
            timed(benchmark::RegisterBenchmark("Schur/Korvane", korvane_run, true)->Args({n, threads}), n);
            timed(benchmark::RegisterBenchmark("Schur/OpenBLAS_dgees", peer_run, dgees_vectors)->Args({n, threads}),
                  n);
        }
        timed(benchmark::RegisterBenchmark("Eigenvalues/Korvane", korvane_run, false)->Args({n, 1}), n);
        timed(benchmark::RegisterBenchmark("Eigenvalues/OpenBLAS_dgeev", peer_run, dgeev_values)->Args({n, 1}), n);
    }
    for (int kind : {random_kind, graded_kind, near_jordan_kind})
        for (int n : {10, 100, 1000, 2000, 4000})
            benchmark::RegisterBenchmark("Accuracy", accuracy_run)
                ->Args({kind, n})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
}

} // namespace

// The --peer check comes first so the child serves requests and never spawns a peer of its own.
// The Peer lives until main returns, when its destructor ends and waits for the child.
int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--peer") == 0)
        return peer_main();
    Peer openblas;
    peer = &openblas;
    std::printf("OpenBLAS (own kernels, in a process of its own): %s\n",
                openblas.running() ? openblas.about().c_str() : "not running");
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
