// The two LAPACKs the peer benchmark compares against, opened by path with
// dlopen (both export dgeev_, so neither is linked), and one dgeev call laid
// out for timing. Shared by bench_peers, which runs reference LAPACK in its
// own process, and bench_openblas_process, which runs OpenBLAS in a process
// of its own (see there why).
#ifndef KORVANE_BENCH_LAPACK_PEERS_H
#define KORVANE_BENCH_LAPACK_PEERS_H

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace bench {

// dgeev_ as gfortran compiles it: the lengths of the two character arguments
// follow the others.
using Dgeev = void (*)(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda,
                       double* wr, double* wi, double* vl, const int* ldvl, double* vr,
                       const int* ldvr, double* work, const int* lwork, int* info, size_t jobvl_len,
                       size_t jobvr_len);

// dgehrd_ and dorghr_: the Hessenberg reduction and its Q.
using Dgehrd = void (*)(const int* n, const int* ilo, const int* ihi, double* a, const int* lda,
                        double* tau, double* work, const int* lwork, int* info);

// openblas_set_num_threads; null for a LAPACK without threads of its own.
using SetThreads = void (*)(int);

// One dgeev call on an n x n matrix: jobvr 'V' with the right eigenvectors,
// 'N' for the eigenvalues alone; threads set by set_threads before each call,
// when there is one.
class DgeevCall {
public:
    DgeevCall(Dgeev dgeev, SetThreads set_threads, int threads, int n, char jobvr)
        : dgeev_(dgeev), set_threads_(set_threads), threads_(threads), jobvr_{jobvr, '\0'}, n_(n),
          a_(static_cast<size_t>(n) * n), wr_(n), wi_(n), vl_(1),
          vr_(jobvr == 'V' ? static_cast<size_t>(n) * n : 1), ldvr_(jobvr == 'V' ? n : 1)
    {
        // The workspace query: the blocked reduction runs best with the size
        // it asks for.
        double best = 0.0;
        int query = -1;
        int info = 0;
        const int one = 1;
        dgeev_("N", jobvr_, &n_, a_.data(), &n_, wr_.data(), wi_.data(), vl_.data(), &one, vr_.data(),
               &ldvr_, &best, &query, &info, 1, 1);
        lwork_ = std::max(static_cast<int>(best), 4 * n);
        work_.resize(static_cast<size_t>(lwork_));
    }
    // The matrix row by row, into dgeev's column order.
    void load(const double* a)
    {
        for (int i = 0; i < n_; ++i) {
            for (int j = 0; j < n_; ++j) {
                a_[static_cast<size_t>(j) * n_ + i] = a[static_cast<size_t>(i) * n_ + j];
            }
        }
        if (set_threads_ != nullptr) {
            set_threads_(threads_);
        }
    }
    bool solve()
    {
        int info = 0;
        const int one = 1;
        dgeev_("N", jobvr_, &n_, a_.data(), &n_, wr_.data(), wi_.data(), vl_.data(), &one, vr_.data(),
               &ldvr_, work_.data(), &lwork_, &info, 1, 1);
        return info == 0;
    }
    const std::vector<double>& wr() const { return wr_; }
    const std::vector<double>& wi() const { return wi_; }

private:
    Dgeev dgeev_;
    SetThreads set_threads_;
    int threads_;
    char jobvr_[2];
    int n_;
    std::vector<double> a_, wr_, wi_, vl_, vr_;
    int ldvr_;
    int lwork_ = 0;
    std::vector<double> work_;
};

// dgehrd then dorghr on an n x n matrix (ilo = 1, ihi = n: no balancing),
// each with the workspace its query asks for; H is kept before dorghr
// overwrites the array with Q, untimed.
class HessenbergCall {
public:
    HessenbergCall(Dgehrd dgehrd, Dgehrd dorghr, SetThreads set_threads, int threads, int n)
        : dgehrd_(dgehrd), dorghr_(dorghr), set_threads_(set_threads), threads_(threads), n_(n),
          a_(static_cast<size_t>(n) * n), h_(a_.size()), tau_(std::max(1, n))
    {
        double best_h = 0.0, best_q = 0.0;
        const int query = -1, one = 1;
        int info = 0;
        dgehrd_(&n_, &one, &n_, a_.data(), &n_, tau_.data(), &best_h, &query, &info);
        dorghr_(&n_, &one, &n_, a_.data(), &n_, tau_.data(), &best_q, &query, &info);
        lwork_ = std::max({static_cast<int>(best_h), static_cast<int>(best_q), n});
        work_.resize(static_cast<size_t>(lwork_));
    }
    // The matrix row by row, into LAPACK's column order.
    void load(const double* a)
    {
        for (int i = 0; i < n_; ++i)
            for (int j = 0; j < n_; ++j)
                a_[static_cast<size_t>(j) * n_ + i] = a[static_cast<size_t>(i) * n_ + j];
        if (set_threads_ != nullptr)
            set_threads_(threads_);
    }
    bool reduce()
    {
        int info = 0;
        const int one = 1;
        dgehrd_(&n_, &one, &n_, a_.data(), &n_, tau_.data(), work_.data(), &lwork_, &info);
        h_ = a_;
        return info == 0;
    }
    bool form_q()
    {
        int info = 0;
        const int one = 1;
        dorghr_(&n_, &one, &n_, a_.data(), &n_, tau_.data(), work_.data(), &lwork_, &info);
        return info == 0;
    }
    // H (zeros below the subdiagonal) and Q, row by row.
    std::vector<double> h_rows() const { return rows_of(h_, true); }
    std::vector<double> q_rows() const { return rows_of(a_, false); }

private:
    std::vector<double> rows_of(const std::vector<double>& m, bool hessenberg) const
    {
        std::vector<double> out(m.size());
        for (int i = 0; i < n_; ++i)
            for (int j = 0; j < n_; ++j)
                out[static_cast<size_t>(i) * n_ + j] =
                    hessenberg && i > j + 1 ? 0.0 : m[static_cast<size_t>(j) * n_ + i];
        return out;
    }
    Dgehrd dgehrd_, dorghr_;
    SetThreads set_threads_;
    int threads_;
    int n_;
    std::vector<double> a_, h_, tau_;
    int lwork_ = 0;
    std::vector<double> work_;
};

inline std::string library_of(void* symbol)
{
    Dl_info info;
    if (symbol != nullptr && dladdr(symbol, &info) != 0 && info.dli_fname != nullptr) {
        return info.dli_fname;
    }
    return "?";
}

struct Lapack {
    // The library itself, for the other routines a benchmark looks up.
    void* handle = nullptr;
    Dgeev dgeev = nullptr;
    Dgehrd dgehrd = nullptr;
    Dgehrd dorghr = nullptr;
    SetThreads set_threads = nullptr;
    std::string about;  // what was loaded, or why nothing was
};

inline Lapack open_reference_lapack()
{
    const std::string dir = KORVANE_LIBDIR;
    // The reference liblapack.so.3 asks for libblas.so.3 by soname, and the
    // system's choice for that name may well be OpenBLAS. Opened first by
    // path, the reference BLAS is the one that soname then finds.
    const std::string blas = dir + "/blas/libblas.so.3";
    const std::string lapack = dir + "/lapack/liblapack.so.3";
    Lapack out;
    if (dlopen(blas.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
        out.about = std::string("not loaded: ") + dlerror();
        return out;
    }
    void* handle = dlopen(lapack.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (handle == nullptr) {
        out.about = std::string("not loaded: ") + dlerror();
        return out;
    }
    out.dgeev = reinterpret_cast<Dgeev>(dlsym(handle, "dgeev_"));
    out.about = library_of(reinterpret_cast<void*>(out.dgeev)) + ", its dgemm_ from " +
                library_of(dlsym(handle, "dgemm_"));
    return out;
}

inline Lapack open_openblas()
{
    const std::string dir = KORVANE_LIBDIR;
    // OpenBLAS sizes its thread pool when it is loaded: the variable has to
    // be set by then, and the call afterwards makes sure. The two-thread runs
    // ask for two by the same call.
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    Lapack out;
    void* handle = nullptr;
    for (const char* variant : {"openblas-pthread", "openblas-openmp", "openblas-serial"}) {
        const std::string path = dir + "/" + variant + "/libopenblas.so.0";
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (handle != nullptr) {
            break;
        }
    }
    if (handle == nullptr) {
        out.about = "not loaded: no libopenblas.so.0 under " + dir;
        return out;
    }
    using GetInt = int (*)();
    using GetText = char* (*)();
    out.handle = handle;
    out.set_threads = reinterpret_cast<SetThreads>(dlsym(handle, "openblas_set_num_threads"));
    if (out.set_threads != nullptr) {
        out.set_threads(1);
    }
    out.dgeev = reinterpret_cast<Dgeev>(dlsym(handle, "dgeev_"));
    out.dgehrd = reinterpret_cast<Dgehrd>(dlsym(handle, "dgehrd_"));
    out.dorghr = reinterpret_cast<Dgehrd>(dlsym(handle, "dorghr_"));
    out.about = library_of(reinterpret_cast<void*>(out.dgeev));
    if (auto threads = reinterpret_cast<GetInt>(dlsym(handle, "openblas_get_num_threads"))) {
        out.about += ", threads " + std::to_string(threads());
    }
    if (auto core = reinterpret_cast<GetText>(dlsym(handle, "openblas_get_corename"))) {
        out.about += ", kernels for " + std::string(core());
    }
    return out;
}

} // namespace bench

#endif
