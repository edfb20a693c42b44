// korvane_accuracy_report: Korvane against LAPACK's dgeev on the matrices of
// the accuracy table (tests/accuracy_cases.h), and on a few types at n = 300.
//
// For each case it prints Korvane's and LAPACK's test ratios (residual and
// normalisation, as in tests/test_accuracy.cpp) and how well the two sets of
// eigenvalues agree: the bottleneck of a one-to-one pairing, in units of
// n kappa_j ulp |A|_1, kappa_j the condition number of LAPACK's eigenvalue j
// from its left and right eigenvectors (jobvl = jobvr = 'V'); the factor n is
// that of the backward errors of both solvers. Where the spectrum is known,
// both solvers' eigenvalues are also measured against it as the test does
// ("K spect.", "L spect."). A case is OK when
//   - Korvane's residual ratio is at most 10 times LAPACK's (ratios below 1,
//     rounding level for both, count as equal),
//   - the eigenvalues agree within 20 n kappa_j ulp |A|_1 and
//   - Korvane's ratios pass the test's threshold of 20,
// or when the case is one of the recorded exceptions to the comparison below.
// The column K/L gives the raw factor between the residual ratios: on dense
// random matrices it grows with n (about 70 at n = 300) while both stay below
// 1, because Korvane's Hessenberg reduction, by stabilised elementary
// similarity transformations, is not orthogonal: |B|_1 grows with n (about 30
// at n = 60, 150 at n = 300), and Korvane's own QR stage started from
// LAPACK's Householder reduction comes within 1.2 times LAPACK's ratio there.
//
// This tool alone links LAPACK; the solver library and the program never do.
//
// Usage: korvane_accuracy_report [substring...]  (only cases whose name
// contains one of the substrings; none: all). Exit status 1 when a case is
// not OK.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "accuracy_cases.h"
#include "accuracy_measures.h"

extern "C" void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a,
                       const int* lda, double* wr, double* wi, double* vl, const int* ldvl,
                       double* vr, const int* ldvr, double* work, const int* lwork, int* info,
                       size_t jobvl_len, size_t jobvr_len);

namespace {

using namespace accuracy;

constexpr double threshold = 20.0;  // the test ratios
constexpr double ratio_factor = 10.0;  // Korvane's residual ratio against LAPACK's
constexpr double agree_limit = 20.0;   // eigenvalue agreement, in n kappa ulp |A|

// Cases where Korvane's ratio passes the test but exceeds 10 times LAPACK's,
// with the reason; shown as "exception", not counted as failures.
const struct {
    const char* name;
    const char* reason;
} comparison_exceptions[] = {
    {"companion_wilkinson_n10",
     "both residuals at rounding level of a graded matrix (1.27 and 0.037 n ulp, LAPACK on "
     "OpenBLAS's BLAS; on the reference BLAS LAPACK has 0.196 and no exception is needed); they "
     "follow the balancing's scaling (Korvane's 1-norm, dgebal's 2-norm): without "
     "balancing Korvane's stages give 0.055, LAPACK's dgeevx 0.009; at n = 5 LAPACK has "
     "0.99, Korvane 0.05"},
};

struct Lapack {
    Solution right;  // wr, wi, VR
    TestMatrix vl;
    std::vector<double> kappa;
};

Lapack lapack_solve(const TestMatrix& a)
{
    const int n = a.n();
    std::vector<double> col(static_cast<size_t>(n) * n), vl(col.size()), vr(col.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            col[i + static_cast<size_t>(j) * n] = a[i][j];
    Lapack l;
    l.right.wr.resize(n);
    l.right.wi.resize(n);
    int info = 0, lwork = -1;
    double query = 0.0;
    dgeev_("V", "V", &n, col.data(), &n, l.right.wr.data(), l.right.wi.data(), vl.data(), &n,
           vr.data(), &n, &query, &lwork, &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<double> work(std::max(lwork, 1));
    dgeev_("V", "V", &n, col.data(), &n, l.right.wr.data(), l.right.wi.data(), vl.data(), &n,
           vr.data(), &n, work.data(), &lwork, &info, 1, 1);
    l.right.ierr = info == 0 ? -1 : info;
    l.right.v = TestMatrix(n);
    l.vl = TestMatrix(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            l.right.v[i][j] = vr[i + static_cast<size_t>(j) * n];
            l.vl[i][j] = vl[i + static_cast<size_t>(j) * n];
        }
    l.kappa.assign(n, inf);
    if (info == 0) {
        Solution left = l.right;
        left.v = l.vl;
        for (int j = 0; j < n; ++j) {
            const std::vector<cplx> x = eigenvector(l.right, j), y = eigenvector(left, j);
            if (x.empty() || y.empty())
                continue;
            cplx d = 0.0;
            for (int i = 0; i < n; ++i)
                d += std::conj(y[i]) * x[i];
            l.kappa[j] = norm2(x) * norm2(y) / std::abs(d);
        }
    }
    return l;
}

// The real path of the shared library that holds address.
std::string library_of(void* address)
{
    Dl_info where{};
    if (address == nullptr || !dladdr(address, &where) || where.dli_fname == nullptr)
        return "(unknown)";
    char real[PATH_MAX];
    return realpath(where.dli_fname, real) ? real : where.dli_fname;
}

std::string fmt(double x)
{
    char s[32];
    if (std::isinf(x))
        return "inf";
    std::snprintf(s, sizeof s, x != 0.0 && (x < 1e-3 || x >= 1e5) ? "%.2e" : "%.3f", x);
    return s;
}

struct Worst {
    double value = 0.0;
    std::string where;
    void see(double v, const std::string& name)
    {
        if (v > value) {
            value = v;
            where = name;
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<Case> cases = table();
    for (const char* f : {"random", "schur_orth_geom", "schur_ill_random", "badly_scaled",
                          "integer", "companion_unity", "repeated_pairs_coupled"})
        cases.push_back({f, 300, Scaling::none});
    std::vector<std::string> filters(argv + 1, argv + argc);

    // Which LAPACK, and which BLAS under it: the system's default BLAS may be
    // OpenBLAS's, and LAPACK's rounding, hence its ratios, follow it.
    std::printf("LAPACK's dgeev from %s, its dgemm_ from %s\n\n",
                library_of(reinterpret_cast<void*>(&dgeev_)).c_str(),
                library_of(dlsym(RTLD_DEFAULT, "dgemm_")).c_str());

    std::printf("%-26s %4s | %9s %9s | %9s %9s | %8s | %9s | %9s %9s | %s\n", "type", "n",
                "Korvane", "normal.", "LAPACK", "normal.", "K/L", "agreement", "K spect.",
                "L spect.", "verdict");
    std::printf("%s\n", std::string(132, '-').c_str());
    int bad = 0, ok = 0, exceptions = 0;
    Worst worst_res, worst_norm, worst_spec, worst_agree, worst_factor, worst_lapack,
        worst_raw_factor;
    int over_factor = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        const std::string name = c.name();
        if (!filters.empty() &&
            std::none_of(filters.begin(), filters.end(),
                         [&](const std::string& f) { return name.find(f) != std::string::npos; }))
            continue;
        const Built b = make_case(c.family, c.n, c.scaling);
        const Solution k = korvane_solve(b.a);
        const Lapack l = lapack_solve(b.a);
        const Ratios rk = test_ratios(b.a, b.scale_exp, k);
        const Ratios rl = test_ratios(b.a, b.scale_exp, l.right);
        const double factor = rk.residual == 0.0 ? 0.0
                              : rl.residual == 0.0 ? inf
                                                   : rk.residual / rl.residual;
        const bool compared = k.ierr == -1 && l.right.ierr == -1;
        double agree = inf;
        if (k.ierr == -1 && l.right.ierr == -1) {
            const double mnorm = unscaled(b.a, b.scale_exp).norm1();
            const std::vector<cplx> wk = eigenvalues(k, b.scale_exp);
            const std::vector<cplx> wl = eigenvalues(l.right, b.scale_exp);
            agree = matching_ratio(wk, wl, [&](int, int j) {
                return l.kappa[j] * ulp * mnorm * c.n;
            });
        }
        const double sk = b.known && k.ierr == -1 ? eigenvalue_ratio(b, k) : 0.0;
        const double sl = b.known && l.right.ierr == -1 ? eigenvalue_ratio(b, l.right) : 0.0;
        std::string verdict;
        const bool ratio_ok = rk.residual <= std::max(ratio_factor * rl.residual, 1.0);
        std::vector<std::string> why;
        if (k.ierr != -1)
            why.push_back("ierr " + std::to_string(k.ierr));
        const char* exception = nullptr;
        for (const auto& e : comparison_exceptions)
            if (name == e.name)
                exception = e.reason;
        if (!ratio_ok && !exception)
            why.push_back("residual > 10x LAPACK");
        if (!(agree <= agree_limit))
            why.push_back("eigenvalues disagree");
        if (!(rk.residual < threshold && rk.normalisation < threshold && sk < threshold))
            why.push_back("test ratio >= 20");
        if (why.empty() && !ratio_ok) {
            verdict = std::string("exception: ") + exception;
            ++exceptions;
        } else if (why.empty()) {
            verdict = "OK";
            ++ok;
        } else {
            verdict = "FAIL:";
            for (const std::string& w : why)
                verdict += " " + w;
            ++bad;
        }
        worst_res.see(rk.residual, name);
        worst_lapack.see(rl.residual, name);
        worst_norm.see(rk.normalisation, name);
        worst_spec.see(sk, name);
        worst_agree.see(agree, name);
        if (rk.residual > 1.0)
            worst_factor.see(factor, name);
        worst_raw_factor.see(factor, name);
        if (factor > ratio_factor)
            ++over_factor;
        const std::string kcol = k.ierr == -1 ? fmt(rk.residual) : "ierr " + std::to_string(k.ierr);
        const std::string lcol =
            l.right.ierr == -1 ? fmt(rl.residual) : "info " + std::to_string(l.right.ierr);
        std::printf("%-26s %4d | %9s %9s | %9s %9s | %8s | %9s | %9s %9s | %s\n",
                    (c.family + (c.scaling == Scaling::none ? "" : std::string(" ") +
                                                                      scaling_name(c.scaling)))
                        .c_str(),
                    c.n, kcol.c_str(), fmt(rk.normalisation).c_str(), lcol.c_str(),
                    fmt(rl.normalisation).c_str(), compared ? fmt(factor).c_str() : "-",
                    fmt(agree).c_str(),
                    b.known ? fmt(sk).c_str() : "-", b.known ? fmt(sl).c_str() : "-",
                    verdict.c_str());
        std::fflush(stdout);
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("\n%d OK, %d recorded exceptions, %d not OK (%.1f s)\n", ok, exceptions, bad, secs);
    std::printf("worst Korvane residual ratio      %s (%s)\n", fmt(worst_res.value).c_str(),
                worst_res.where.c_str());
    std::printf("worst LAPACK residual ratio       %s (%s)\n", fmt(worst_lapack.value).c_str(),
                worst_lapack.where.c_str());
    std::printf("worst Korvane normalisation ratio %s (%s)\n", fmt(worst_norm.value).c_str(),
                worst_norm.where.c_str());
    std::printf("worst known-spectrum ratio        %s (%s)\n", fmt(worst_spec.value).c_str(),
                worst_spec.where.c_str());
    std::printf("worst eigenvalue agreement        %s n kappa ulp |A| (%s)\n",
                fmt(worst_agree.value).c_str(), worst_agree.where.c_str());
    std::printf("largest residual ratio Korvane/LAPACK               %s (%s)\n",
                fmt(worst_raw_factor.value).c_str(), worst_raw_factor.where.c_str());
    std::printf("largest residual ratio Korvane/LAPACK, Korvane's > 1 %s (%s)\n",
                fmt(worst_factor.value).c_str(), worst_factor.where.c_str());
    std::printf("cases with Korvane's residual ratio over 10x LAPACK's: %d (ratios below 1 "
                "count as equal)\n",
                over_factor);
    return bad == 0 ? 0 : 1;
}
