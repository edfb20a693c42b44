// korvane_accuracy_report: Korvane against LAPACK's dgeev on the matrices of
// the accuracy table (tests/accuracy_cases.h), and on a few types at n = 300.
//
// For each case it prints Korvane's and LAPACK's test ratios (residual and
// normalisation, as in tests/solver/test_accuracy.cpp) and how well the two sets of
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
// Then two more tables. Condition numbers: Korvane's kappa_j against
// 1/RCONDE of dgeevx without balancing (job 'N'), on the table and on the
// non-normal matrices (Lesp, Kahan, Redheffer, Chow), both solvers' left
// vectors' residuals, and Korvane's error bounds against the true error
// where the spectrum is known (see condition_section). Balancing: the
// residual and eigenvalue measures of classic, careful and none on the table
// and on Frank's, Chow's, a perturbed Jordan block and a Lesp-like matrix
// (see balancing_section).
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
#include "korvane.hpp"

extern "C" void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a,
                       const int* lda, double* wr, double* wi, double* vl, const int* ldvl,
                       double* vr, const int* ldvr, double* work, const int* lwork, int* info,
                       size_t jobvl_len, size_t jobvr_len);

extern "C" void dgeevx_(const char* balance_job, const char* jobvl, const char* jobvr,
                        const char* sense, const int* n, double* a, const int* lda, double* wr,
                        double* wi, double* vl, const int* ldvl, double* vr, const int* ldvr,
                        int* ilo, int* ihi, double* scale, double* abnrm, double* rconde,
                        double* rcondv, double* work, const int* lwork, int* iwork, int* info,
                        size_t balance_job_len, size_t jobvl_len, size_t jobvr_len, size_t sense_len);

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

// LAPACK's eigenvalue condition numbers 1 / RCONDE from dgeevx with
// Balancing job 'N', so that they describe the matrix as given, as Korvane's do.
struct LapackCondition {
    int info = 0;
    std::vector<cplx> w;
    std::vector<double> kappa;
};

LapackCondition lapack_condition(const TestMatrix& a)
{
    const int n = a.n();
    std::vector<double> col(static_cast<size_t>(n) * n), vl(col.size()), vr(col.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            col[i + static_cast<size_t>(j) * n] = a[i][j];
    std::vector<double> wr(n), wi(n), scale(n), rconde(n), rcondv(n);
    std::vector<int> iwork(2 * n);
    int ilo = 0, ihi = 0, info = 0, lwork = -1;
    double abnrm = 0.0, query = 0.0;
    dgeevx_("N", "V", "V", "E", &n, col.data(), &n, wr.data(), wi.data(), vl.data(), &n,
            vr.data(), &n, &ilo, &ihi, scale.data(), &abnrm, rconde.data(), rcondv.data(),
            &query, &lwork, iwork.data(), &info, 1, 1, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<double> work(std::max(lwork, 1));
    dgeevx_("N", "V", "V", "E", &n, col.data(), &n, wr.data(), wi.data(), vl.data(), &n,
            vr.data(), &n, &ilo, &ihi, scale.data(), &abnrm, rconde.data(), rcondv.data(),
            work.data(), &lwork, iwork.data(), &info, 1, 1, 1, 1);
    LapackCondition l;
    l.info = info;
    for (int j = 0; j < n; ++j) {
        l.w.push_back({wr[j], wi[j]});
        l.kappa.push_back(rconde[j] > 0.0 ? 1.0 / rconde[j] : inf);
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

bool selected(const std::vector<std::string>& filters, const std::string& name)
{
    return filters.empty() ||
           std::any_of(filters.begin(), filters.end(),
                       [&](const std::string& f) { return name.find(f) != std::string::npos; });
}

std::string label(const Case& c)
{
    return c.family + (c.scaling == Scaling::none ? "" : std::string(" ") + scaling_name(c.scaling));
}

korvane::Eigensystem korvane_condition(const TestMatrix& a)
{
    korvane::Options o;
    o.want_condition = true;
    return korvane::solve(a.n(), a.entries(), o);
}

// Cases where Korvane's kappa is off LAPACK's on an eigenvalue that LAPACK
// has simple and well apart, with the reason; shown as "exception", not
// counted as failures.
const struct {
    const char* name;
    const char* reason;
} kappa_exceptions[] = {
    {"schur_orth_clustered_n5",
     "the eigenvalue 2^-52 of multiplicity 4 is defective (kappa infinite): LAPACK splits it "
     "into a circle of three of radius 3.1e-6 and a point at 8.6e-17, to which its vectors give "
     "kappa 2.76; Korvane into +-1.26e-8 and two within 6.5e-17 of each other, which get inf"},
    {"schur_orth_clustered_n5_big", "as schur_orth_clustered_n5"},
};

constexpr double kappa_limit = 1e10;    // LAPACK's kappa compared below this
constexpr double kappa_factor = 10.0;   // within this factor
constexpr double separation = 100.0;    // and farther than this many n kappa eps |A|_F
constexpr double bound_factor = 10.0;   // the true error within this many bounds

double worst_of(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

// Korvane's condition numbers against LAPACK's dgeevx, its left vectors'
// residuals against LAPACK's, and its error bounds against the true error
// where the spectrum is known. Returns the number of cases not OK.
int condition_section(const std::vector<Case>& cases, const std::vector<std::string>& filters)
{
    std::printf("\nCondition numbers and error bounds: Korvane's kappa_j = 1/|y_j^H x_j| and "
                "bound_j = eps |A|_F kappa_j\nagainst LAPACK's dgeevx (no balancing, kappa = "
                "1/RCONDE), eigenvalues paired as in the agreement above.\n"
                "compared: the eigenvalues where LAPACK's kappa is below 1e10 and its eigenvalue "
                "is farther from every other\nthan 100 n kappa eps |A|_F; factor: the largest "
                "max(kK/kL, kL/kK) over them (inf where Korvane says inf);\n"
                "K left, L left: the largest left-vector residual |y^H A - lambda y^H|_1 / "
                "(|A|_1 n eps) of each;\nerr/bound: the largest true error over kappa_j "
                "(eps |A|_F + the error of forming the matrix), where the spectrum is known.\n"
                "A case is OK when the factor is at most 10, K left below 20 (or below "
                "Korvane's right residual ratio, which the\nbalancing may raise: see the "
                "balancing table) and err/bound at most 10, or when LAPACK's kappa says that "
                "first-order\ntheory does not hold for it (some disk of radius n eps |A|_F "
                "kappa_j reaching another eigenvalue).\n\n");
    std::printf("%-26s %4s | %9s %4s | %9s %4s | %8s %9s | %9s %9s | %9s | %s\n", "type", "n",
                "K kappa", "inf", "L kappa", "inf", "compared", "factor", "K left", "L left",
                "err/bound", "verdict");
    std::printf("%s\n", std::string(132, '-').c_str());
    int bad = 0, ok = 0, compared_total = 0, inf_where_finite = 0, outside = 0,
        skipped_subnormal = 0, skipped_close = 0, skipped_large = 0;
    Worst worst_factor, worst_bound, worst_outside, worst_left, worst_lapack_left;
    for (const Case& c : cases) {
        const std::string name = c.name();
        if (!selected(filters, name))
            continue;
        const Built b = make_case(c.family, c.n, c.scaling);
        const korvane::Eigensystem e = korvane_condition(b.a);
        const LapackCondition l = lapack_condition(b.a);
        const int n = c.n;
        if (e.ierr() != -1 || l.info != 0) {
            std::printf("%-26s %4d | no comparison: ierr %d, info %d\n", label(c).c_str(), n,
                        e.ierr(), l.info);
            ++bad;
            continue;
        }
        std::vector<cplx> wk, wl;
        for (int j = 0; j < n; ++j) {
            wk.push_back({std::ldexp(e.wr()[j], -b.scale_exp), std::ldexp(e.wi()[j], -b.scale_exp)});
            wl.push_back({std::ldexp(l.w[j].real(), -b.scale_exp),
                          std::ldexp(l.w[j].imag(), -b.scale_exp)});
        }
        const double mnorm = unscaled(b.a, b.scale_exp).norm1();
        std::vector<int> partner;
        matching_ratio(wk, wl, [&](int, int j) { return l.kappa[j] * ulp * mnorm * n; }, &partner);
        // Whether first-order theory holds for LAPACK's eigenvalue j, by its
        // kappa: its disk of radius n eps |A|_F kappa reaches no other
        // eigenvalue's; and whether it is far enough from every other for
        // its kappa to be compared.
        const double fnorm = unscaled(b.a, b.scale_exp).norm_frobenius();
        std::vector<char> simple(n, 1), apart(n, 1);
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                if (k == j)
                    continue;
                const double d = std::abs(wl[j] - wl[k]);
                if (d <= n * ulp * fnorm * (l.kappa[j] + l.kappa[k]))
                    simple[j] = 0;
                if (!(d > separation * n * ulp * fnorm * l.kappa[j]))
                    apart[j] = 0;
            }
        const bool first_order =
            std::all_of(simple.begin(), simple.end(), [](char c) { return c != 0; });
        double kmax = 0.0, lmax = 0.0, factor = 0.0;
        int kinf = 0, linf = 0, compared = 0, inf_here = 0;
        for (int i = 0; i < n; ++i) {
            const double kk = e.condition()[i];
            if (std::isinf(kk))
                ++kinf;
            else
                kmax = std::max(kmax, kk);
            if (std::isinf(l.kappa[i]))
                ++linf;
            else
                lmax = std::max(lmax, l.kappa[i]);
            if (partner.empty())
                continue;
            const double kl = l.kappa[partner[i]];
            // A subnormal eigenvalue of the matrix as given has lost the bits
            // that its kappa would describe.
            if (std::abs(cplx(e.wr()[i], e.wi()[i])) < DBL_MIN) {
                ++skipped_subnormal;
            } else if (!(kl < kappa_limit)) {
                ++skipped_large;
            } else if (!apart[partner[i]]) {
                ++skipped_close;
            } else {
                ++compared;
                factor = std::max(factor, std::isinf(kk) ? inf : std::max(kk / kl, kl / kk));
                if (std::isinf(kk))
                    ++inf_here;
            }
        }
        inf_where_finite += inf_here;
        const double right =
            test_ratios(b.a, b.scale_exp, korvane_solve(b.a)).residual;
        const double kleft = worst_of(left_residual_ratios(b.a, b.scale_exp, left_solution(e)));
        const Lapack lv = lapack_solve(b.a);
        Solution lleft = lv.right;
        lleft.v = lv.vl;
        const double lleft_worst = worst_of(left_residual_ratios(b.a, b.scale_exp, lleft));
        double err = 0.0;
        if (b.known) {
            double form = b.form_error;
            if (b.scale_exp < 0)
                form += n * n * std::ldexp(DBL_TRUE_MIN, -b.scale_exp);
            err = matching_ratio(b.spectrum, wk, [&](int, int j) {
                return std::ldexp(e.error_bound()[j], -b.scale_exp) + e.condition()[j] * form;
            });
        }
        const char* exception = nullptr;
        for (const auto& x : kappa_exceptions)
            if (name == x.name)
                exception = x.reason;
        std::vector<std::string> why;
        if (partner.empty())
            why.push_back("eigenvalues not paired");
        if (!(factor <= kappa_factor) && !exception)
            why.push_back("kappa off LAPACK's");
        if (!(kleft < threshold || kleft <= right))
            why.push_back("left residual >= 20");
        const bool beyond = !(err <= bound_factor);
        if (beyond && first_order)
            why.push_back("error beyond the bound");
        std::string verdict = why.empty() ? "OK" : "FAIL:";
        for (const std::string& w : why)
            verdict += " " + w;
        if (why.empty() && beyond) {
            verdict = "beyond first order: kappa too small";
            ++outside;
            worst_outside.see(err, name);
        }
        const bool excepted = why.empty() && !(factor <= kappa_factor);
        if (excepted)
            verdict = std::string("exception: ") + exception;
        if (b.known && first_order)
            worst_bound.see(err, name);
        if (!excepted)
            worst_factor.see(factor, name);
        worst_left.see(kleft, name);
        worst_lapack_left.see(lleft_worst, name);
        (why.empty() ? ok : bad)++;
        compared_total += compared;
        std::printf("%-26s %4d | %9s %4d | %9s %4d | %8d %9s | %9s %9s | %9s | %s\n",
                    label(c).c_str(), n, fmt(kmax).c_str(), kinf, fmt(lmax).c_str(), linf,
                    compared, compared ? fmt(factor).c_str() : "-", fmt(kleft).c_str(),
                    fmt(lleft_worst).c_str(), b.known ? fmt(err).c_str() : "-",
                    verdict.c_str());
        std::fflush(stdout);
    }
    std::printf("\n%d OK (%d of them beyond first order), %d not OK\n"
                "%d eigenvalues compared with LAPACK; not compared: %d with LAPACK's kappa of "
                "1e10 or more, %d closer to another\nthan 100 n kappa eps |A|_F, %d subnormal\n",
                ok, outside, bad, compared_total, skipped_large, skipped_close,
                skipped_subnormal);
    std::printf("largest kappa factor Korvane/LAPACK where compared, the exceptions aside   "
                "%s (%s)\n",
                fmt(worst_factor.value).c_str(), worst_factor.where.c_str());
    std::printf("eigenvalues Korvane calls infinite where compared: %d\n", inf_where_finite);
    std::printf("largest left residual ratio, Korvane                 %s (%s)\n",
                fmt(worst_left.value).c_str(), worst_left.where.c_str());
    std::printf("largest left residual ratio, LAPACK                  %s (%s)\n",
                fmt(worst_lapack_left.value).c_str(), worst_lapack_left.where.c_str());
    std::printf("largest true error / bound, first order holding        %s (%s)\n",
                fmt(worst_bound.value).c_str(), worst_bound.where.c_str());
    std::printf("largest true error / bound, beyond first order         %s (%s)\n",
                fmt(worst_outside.value).c_str(), worst_outside.where.c_str());
    return bad;
}

// The residual and eigenvalue measures of one solve with a given balancing.
struct Measured {
    double residual = inf;
    double eig = inf;
};

Measured measure(const Built& b, const Lapack& l, int n, korvane::Balancing balancing)
{
    Measured m;
    const Solution k = korvane_solve(b.a, balancing);
    m.residual = test_ratios(b.a, b.scale_exp, k).residual;
    if (k.ierr != -1)
        return m;
    if (b.known) {
        m.eig = eigenvalue_ratio(b, k);
    } else if (l.right.ierr == -1) {
        const double mnorm = unscaled(b.a, b.scale_exp).norm1();
        m.eig = matching_ratio(eigenvalues(k, b.scale_exp), eigenvalues(l.right, b.scale_exp),
                               [&](int, int j) { return l.kappa[j] * ulp * mnorm * n; });
    }
    return m;
}

// The three balancings side by side: the residual ratio, and the eigenvalue
// error (the test's known-spectrum ratio, or the agreement with LAPACK's
// dgeev where the spectrum is not known). Returns the number of cases where
// careful leaves a residual ratio of 20 or more.
int balancing_section(const std::vector<Case>& cases, const std::vector<std::string>& filters)
{
    std::printf("\nBalancing: classic (the default), careful, none. res: the residual ratio; "
                "eig: the known-spectrum ratio\nof the test (in units of its tolerance), or, "
                "marked *, the agreement with LAPACK's dgeev in n kappa ulp |A|_1.\n"
                "A case is OK when careful's residual ratio is below 20.\n\n");
    const auto name = [](int i) { return korvane::balancing_name(korvane::balancings[i]); };
    std::printf("%-26s %4s | %9s %10s | %9s %10s | %9s %10s | %s\n", "type", "n", name(0), "eig", name(1), "eig",
                name(2), "eig", "verdict");
    std::printf("%s\n", std::string(112, '-').c_str());
    std::vector<Case> all = {{"frank", 30, Scaling::none},
                             {"chow", 30, Scaling::none},
                             {"chow", 50, Scaling::none},
                             {"forsythe", 30, Scaling::none},
                             {"frank", 120, Scaling::none},
                             {"chow", 120, Scaling::none},
                             {"forsythe", 120, Scaling::none},
                             {"lesp", 20, Scaling::none},
                             {"lesp", 50, Scaling::none},
                             {"lesp", 100, Scaling::none}};
    all.insert(all.end(), cases.begin(), cases.end());
    const auto& kinds = korvane::balancings;
    Worst worst_res[3], worst_eig[3];
    int bad = 0, ok = 0;
    for (const Case& c : all) {
        const std::string name = c.name();
        if (!selected(filters, name))
            continue;
        const Built b = make_case(c.family, c.n, c.scaling);
        const Lapack l = lapack_solve(b.a);
        std::string cols;
        Measured m[3];
        for (int i = 0; i < 3; ++i) {
            m[i] = measure(b, l, c.n, kinds[i]);
            worst_res[i].see(m[i].residual, name);
            worst_eig[i].see(m[i].eig, name);
            char col[48];
            std::snprintf(col, sizeof col, " | %9s %9s%s", fmt(m[i].residual).c_str(),
                          fmt(m[i].eig).c_str(), b.known ? " " : "*");
            cols += col;
        }
        const bool pass = m[1].residual < threshold;
        (pass ? ok : bad)++;
        std::printf("%-26s %4d%s | %s\n", label(c).c_str(), c.n, cols.c_str(),
                    pass ? "OK" : "FAIL: careful's residual ratio >= 20");
        std::fflush(stdout);
    }
    std::printf("\n%d OK, %d not OK\n", ok, bad);
    for (int i = 0; i < 3; ++i)
        std::printf("%-8s worst residual ratio %9s (%s), worst eigenvalue measure %9s (%s)\n",
                    korvane::balancing_name(kinds[i]), fmt(worst_res[i].value).c_str(), worst_res[i].where.c_str(),
                    fmt(worst_eig[i].value).c_str(), worst_eig[i].where.c_str());
    return bad;
}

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
    // The condition numbers also on the non-normal matrices, whose
    // eigenvector matrices are far too ill-conditioned to invert.
    std::vector<Case> conditioned = cases;
    for (const Case& c : nonnormal_cases())
        conditioned.push_back(c);
    bad += condition_section(conditioned, filters);
    bad += balancing_section(cases, filters);
    return bad == 0 ? 0 : 1;
}
