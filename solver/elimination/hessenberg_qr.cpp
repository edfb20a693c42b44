// hessenberg_qr: eigenvalues of an upper Hessenberg matrix by the double-shift
// QR algorithm of Francis, then eigenvectors by back-substitution (contract
// in korvane_solver.h; hessenberg_qr_with in stage_internal.h).
//
// This file holds the algorithm: the iteration loop, deflation, the shifts,
// the one and two roots that split off, and the double step, which makes its
// reflections and hands them on, as a real pair hands on its rotation. For
// the eigenvalues alone (QrRun::vectors false) the same iteration runs on
// what a later step reads (Reach), B is neither read nor written and there
// is no second phase; the eigenvalues and ierr are those of the full run to
// the bit. How the transformations reach A and B, and on which threads, is
// the machinery's: qr_schedule (what a transformation does at once, what
// waits, and the lanes), qr_deferred_b (B's transformations, gathered when B
// is large), qr_kernels (the loops), qr_reflector.h (the arithmetic of one
// reflection or rotation), and qr_back_substitution (the second phase).
#include <algorithm>
#include <cmath>

#include "korvane_progress.h"
#include "korvane_solver.h"
#include "qr_back_substitution.h"
#include "kernels/qr_kernels.h"
#include "kernels/qr_reflector.h"
#include "qr_schedule.h"
#include "stage_internal.h"
#include "tuning.h"
#include "thread/worker_pool.h"

namespace korvane {

namespace {

// The shift data of one double step: the two shifts are the eigenvalues of
// [[y, .], [., x]] with product of the off-diagonal entries w.
struct Shift {
    double x;
    double y;
    double w;
};

// Whether term is negligible beside reference: adding it leaves the sum
// unchanged.
bool negligible(double term, double reference)
{
    const double sum = reference + term;
    return sum == reference;
}

// The sum of magnitudes of the upper Hessenberg part of A; the isolated
// diagonal entries are eigenvalues already.
double norm_and_isolated_roots(int n, Matrix A, int low, int igh, double* wi, double* wr)
{
    double norm = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = std::max(i - 1, 0); j < n; ++j)
            norm = norm + std::fabs(A[i][j]);
        if (i < low || i > igh) {
            wi[i] = 0.0;
            wr[i] = A[i][i];
        }
    }
    return norm;
}

// The first row l of the active block ending at en: the highest l > low whose
// subdiagonal element is negligible against its two diagonal neighbours.
int find_small_subdiagonal(Matrix A, int low, int en, double norm)
{
    for (int l = en; l >= low + 1; --l) {
        double s = std::fabs(A[l - 1][l - 1]) + std::fabs(A[l][l]);
        if (s == 0.0)
            s = norm;
        if (negligible(std::fabs(A[l][l - 1]), s))
            return l;
    }
    return low;
}

// A 1x1 block has split off at en.
void one_root(Matrix A, int en, double x, double t, double* wi, double* wr)
{
    A[en][en] = x + t;
    wr[en] = A[en][en];
    wi[en] = 0.0;
}

// Before the 11th and the 21st double step on one en: shift the diagonal by
// x (recorded in t) and take shifts that break a cycle of the ordinary ones.
void exceptional_shift(Matrix A, int low, int en, Shift& sh, double& t)
{
    const int na = en - 1;
    t = t + sh.x;
    for (int i = low; i <= en; ++i)
        A[i][i] = A[i][i] - sh.x;
    double s = std::fabs(A[en][na]) + std::fabs(A[na][en - 2]);
    sh.x = 0.75 * s;
    sh.y = sh.x;
    sh.w = -0.4375 * s * s;
}

// The row m at which the double step starts: the highest m >= l at which two
// consecutive subdiagonal elements are small enough. p, q, r are left as the
// first column of the double-shift polynomial in rows m..m+2, scaled.
int find_two_small_subdiagonals(Matrix A, int l, int en, Shift sh, double& p, double& q,
                                double& r)
{
    for (int m = en - 2; m >= l; --m) {
        const double diagonal = A[m][m];
        r = sh.x - diagonal;
        double s = sh.y - diagonal;
        p = (r * s - sh.w) / A[m + 1][m] + A[m][m + 1];
        q = A[m + 1][m + 1] - (diagonal + r + s);
        r = A[m + 2][m + 1];
        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p = p / s;
        q = q / s;
        r = r / s;
        if (m == l)
            return m;
        const double reference = std::fabs(p) * (std::fabs(A[m - 1][m - 1]) +
                                                 std::fabs(diagonal) + std::fabs(A[m + 1][m + 1]));
        if (negligible(std::fabs(A[m][m - 1]) * (std::fabs(q) + std::fabs(r)), reference))
            return m;
    }
    return l;
}

// The double step makes the entries two and three below the diagonal of rows
// m+2..en zero; clear what earlier steps left there.
void clear_below_subdiagonal(Matrix A, int m, int en)
{
    for (int i = m + 2; i <= en; ++i) {
        A[i][i - 2] = 0.0;
        if (i > m + 2)
            A[i][i - 3] = 0.0;
    }
}

// A 2x2 block has split off at na, en: its eigenvalues; for a real pair, a
// rotation that makes the block upper triangular, handed on.
void two_roots(Matrix A, StepSchedule& schedule, int en, Shift sh, double t, double* wi,
               double* wr)
{
    const int na = en - 1;
    double x = sh.x;
    double p = (sh.y - x) / 2.0;
    const double discriminant = p * p + sh.w;
    double root = std::sqrt(std::fabs(discriminant));
    A[en][en] = x + t;
    x = A[en][en];
    A[na][na] = sh.y + t;

    if (discriminant < 0.0) {
        wr[na] = x + p;
        wr[en] = x + p;
        wi[na] = root;
        wi[en] = -root;
        return;
    }

    // The root of the larger magnitude first; the other from the product.
    root = p >= 0.0 ? p + root : p - root;
    wr[na] = x + root;
    wr[en] = wr[na];
    if (root != 0.0)
        wr[en] = x - sh.w / root;
    wi[na] = 0.0;
    wi[en] = 0.0;

    x = A[en][na];
    const double s = std::fabs(x) + std::fabs(root);
    p = x / s;
    double q = root / s;
    const double r = std::sqrt(p * p + q * q);
    p = p / r;
    q = q / r;
    schedule.rotate_pair(Rotation{na, p, q}, en);
}

// One Francis double step on rows and columns m..en: a chain of reflections
// of order three (two for the last), each made from what the one before left
// in column k-1, handed on to the schedule that applies them to A and B.
void double_step(Matrix A, StepSchedule& schedule, int l, int m, int en, double p, double q,
                 double r)
{
    const int na = en - 1;
    schedule.begin(m, en);
    for (int k = m; k <= na; ++k) {
        // The last reflection of the step acts on two rows.
        const bool two_rows = k == na;
        double x = 0.0;
        if (k > m) {
            p = A[k][k - 1];
            q = A[k + 1][k - 1];
            r = two_rows ? 0.0 : A[k + 2][k - 1];
            x = std::fabs(p) + std::fabs(q) + std::fabs(r);
            if (x == 0.0)
                continue;
            p = p / x;
            q = q / x;
            r = r / x;
        }
        double s = std::sqrt(p * p + q * q + r * r);
        if (p < 0.0)
            s = -s;
        if (k > m)
            A[k][k - 1] = -s * x;
        else if (l != m)
            A[k][k - 1] = -A[k][k - 1];
        p = p + s;
        const double v0 = p / s;
        const double v1 = q / s;
        const double v2 = r / s;
        q = q / p;
        r = r / p;
        schedule.hand_on(Reflector{k, two_rows, v0, v1, v2, q, r});
    }
    schedule.end();
}

// The QR iteration proper, at most budget double steps in all; returns false
// when the budget ran out, with ierr set.
bool find_eigenvalues(int n, Matrix A, int low, int igh, StepSchedule& schedule, double* wi,
                      double* wr, double norm, int budget, int* ierr, Progress* progress)
{
    double t = 0.0;
    int en = igh;
    while (en >= low) {
        // Every index above en and outside low..igh holds its eigenvalue.
        note_found(progress, low + n - 1 - en);
        int its = 0;
        const int na = en - 1;
        for (;;) {
            const int l = find_small_subdiagonal(A, low, en, norm);
            Shift sh;
            sh.x = A[en][en];
            if (l == en) {
                one_root(A, en, sh.x, t, wi, wr);
                en = en - 1;
                break;
            }
            sh.y = A[na][na];
            sh.w = A[en][na] * A[na][en];
            if (l == na) {
                two_roots(A, schedule, en, sh, t, wi, wr);
                en = en - 2;
                break;
            }
            // A cancelled solve ends as if the budget had run out.
            if (budget == 0 || cancelled(progress)) {
                *ierr = en + 1;
                return false;
            }
            if (its == 10 || its == 20)
                exceptional_shift(A, low, en, sh, t);
            its = its + 1;
            budget = budget - 1;
            double p = 0.0, q = 0.0, r = 0.0;
            const int m = find_two_small_subdiagonals(A, l, en, sh, p, q, r);
            clear_below_subdiagonal(A, m, en);
            double_step(A, schedule, l, m, en, p, q, r);
        }
    }
    note_found(progress, n);
    return true;
}

} // namespace

void hessenberg_qr_with(int n, Matrix A, int low, int igh, Matrix B, double* wi, double* wr,
                        int* ierr, const QrRun& run)
{
    *ierr = -1;
    const double norm = norm_and_isolated_roots(n, A, low, igh, wi, wr);
    // The budget is shared by all eigenvalues.
    const int budget = run.budget >= 0 ? run.budget : 30 * n;
    WorkerPool one(1);
    WorkerPool& pool = run.pool != nullptr ? *run.pool : one;
    // Every transformation acts on columns of B; held transposed, they act on
    // contiguous rows.
    Matrix const Bt = run.vectors ? B : nullptr;
    if (Bt != nullptr)
        transpose(n, Bt);
    bool found = false;
    {
        StepSchedule schedule(n, A, low, igh, Bt, clamped(run.tuning), pool);
        found = find_eigenvalues(n, A, low, igh, schedule, wi, wr, norm, budget, ierr,
                                 run.progress);
        schedule.finish();
    }
    if (Bt == nullptr)
        return;
    if (found) {
        if (run.keep_schur != nullptr)
            keep_schur_form(n, A, wi, Bt, run.keep_schur, run.keep_transform);
        note_stage(run.progress, Stage::back_substitution);
        back_substitute_vectors(n, A, low, igh, Bt, wi, wr, norm, pool, run.progress);
    }
    transpose(n, Bt);
}

void hessenberg_qr(int n, Matrix A, int low, int igh, Matrix B, double* wi, double* wr, int* ierr,
                   Progress* progress)
{
    QrRun run;
    run.progress = progress;
    hessenberg_qr_with(n, A, low, igh, B, wi, wr, ierr, run);
}

} // namespace korvane
