// hessenberg_qr: eigenvalues of an upper Hessenberg matrix by the double-shift
// QR algorithm of Francis, then eigenvectors by back-substitution.
//
// Reads   n >= 2; A upper Hessenberg in rows and columns low..igh and upper
//         triangular outside them (entries below the subdiagonal are
//         ignored); B the transformation of accumulate_transforms.
// Leaves  ierr = -1 on a normal end: wr, wi at all n indices (a complex
//         pair at j, j+1 with wi[j] > 0 first), B the eigenvectors of the
//         balanced matrix by columns (not normalised), A the back-substitution
//         workspace; below its third subdiagonal, which the algorithm never
//         reads, A has also held the pending transformations of B.
//         ierr = en+1 when the budget of 30 n double steps ran out while
//         eigenvalue en was sought: wr, wi are final below low and above en
//         and untouched at low..en; A and B are partly transformed and hold
//         no eigenvectors.
//         A progress that is not null holds the count of eigenvalues found
//         so far: n on a normal end.
// Relies  on finite entries and 0 <= low <= igh <= n-1. Negligibility is
//         tested without tolerances: a term is negligible when adding its
//         magnitude to a reference sum leaves the sum unchanged.
//
// This file holds the algorithm: the iteration loop, deflation, the shifts,
// the one and two roots that split off, and the double step, which makes its
// reflections and hands them on. For the eigenvalues alone (QrRun::vectors
// false) the same iteration runs on what a later step reads (Reach), B is
// neither read nor written and there is no second phase; the eigenvalues and
// ierr are those of the full run to the bit. How they reach A and B is the machinery's:
// qr_schedule (what a reflection does at once and what waits), qr_deferred_b
// (B's transformations, gathered when B is large), qr_kernels (the loops),
// qr_reflector.h (the arithmetic of one reflection or rotation), and
// qr_back_substitution (the second phase).
#include <algorithm>
#include <cmath>

#include "korvane_progress.h"
#include "korvane_solver.h"
#include "qr_back_substitution.h"
#include "qr_deferred_b.h"
#include "qr_kernels.h"
#include "qr_reflector.h"
#include "qr_schedule.h"
#include "stage_internal.h"
#include "worker_pool.h"

namespace korvane {

namespace {

// The shift data of one double step: the two shifts are the eigenvalues of
// [[y, .], [., x]] with product of the off-diagonal entries w.
struct Shift {
    double x;
    double y;
    double w;
};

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
        double tst1 = s;
        double tst2 = tst1 + std::fabs(A[l][l - 1]);
        if (tst2 == tst1)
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
        double zz = A[m][m];
        r = sh.x - zz;
        double s = sh.y - zz;
        p = (r * s - sh.w) / A[m + 1][m] + A[m][m + 1];
        q = A[m + 1][m + 1] - (zz + r + s);
        r = A[m + 2][m + 1];
        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p = p / s;
        q = q / s;
        r = r / s;
        if (m == l)
            return m;
        double tst1 = std::fabs(p) * (std::fabs(A[m - 1][m - 1]) + std::fabs(zz) +
                                      std::fabs(A[m + 1][m + 1]));
        double tst2 = tst1 + std::fabs(A[m][m - 1]) * (std::fabs(q) + std::fabs(r));
        if (tst2 == tst1)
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
// rotation that makes the block upper triangular, applied to A and to B as
// far as they are reached.
void two_roots(int n, Matrix A, const Reach& reach, StepSchedule& schedule, int en, Shift sh,
               double t, double* wi, double* wr)
{
    const int na = en - 1;
    double x = sh.x;
    double p = (sh.y - x) / 2.0;
    double q = p * p + sh.w;
    double zz = std::sqrt(std::fabs(q));
    A[en][en] = x + t;
    x = A[en][en];
    A[na][na] = sh.y + t;

    if (q < 0.0) {
        wr[na] = x + p;
        wr[en] = x + p;
        wi[na] = zz;
        wi[en] = -zz;
        return;
    }

    zz = p >= 0.0 ? p + zz : p - zz;
    wr[na] = x + zz;
    wr[en] = wr[na];
    if (zz != 0.0)
        wr[en] = x - sh.w / zz;
    wi[na] = 0.0;
    wi[en] = 0.0;

    x = A[en][na];
    double s = std::fabs(x) + std::fabs(zz);
    p = x / s;
    q = zz / s;
    double r = std::sqrt(p * p + q * q);
    p = p / r;
    q = q / r;
    const Rotation G{na, p, q};
    // The rotation reaches the columns right of en, which the last step's
    // row operations may still be reaching on the lane, and B.
    schedule.drain();
    const int last = reach.last_column(n, en);
    for (int j = na; j <= last; ++j)
        rotate(G, A[na][j], A[en][j]);
    for (int i = reach.first_row; i <= en; ++i)
        rotate(G, A[i][na], A[i][en]);
    if (reach.b != nullptr)
        reach.b->add(G);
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
        const bool notlas = k != na;
        double x = 0.0;
        if (k > m) {
            p = A[k][k - 1];
            q = A[k + 1][k - 1];
            r = notlas ? A[k + 2][k - 1] : 0.0;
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
        x = p / s;
        const double y = q / s;
        const double zz = r / s;
        q = q / p;
        r = r / p;
        schedule.hand_on(Reflector{k, !notlas, x, y, zz, q, r});
    }
    schedule.end();
}

// The QR iteration proper, at most itn double steps in all; returns false
// when the budget ran out, with ierr set.
bool find_eigenvalues(int n, Matrix A, int low, int igh, const Reach& reach, double* wi,
                      double* wr, double norm, int itn, const Tuning& tuning, int* ierr,
                      Progress* progress, WorkerPool& pool)
{
    StepSchedule schedule(n, A, reach, tuning, pool);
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
                two_roots(n, A, reach, schedule, en, sh, t, wi, wr);
                en = en - 2;
                break;
            }
            // A cancelled solve ends as if the budget had run out.
            if (itn == 0 || cancelled(progress)) {
                *ierr = en + 1;
                schedule.drain();
                return false;
            }
            if (its == 10 || its == 20)
                exceptional_shift(A, low, en, sh, t);
            its = its + 1;
            itn = itn - 1;
            double p = 0.0, q = 0.0, r = 0.0;
            const int m = find_two_small_subdiagonals(A, l, en, sh, p, q, r);
            clear_below_subdiagonal(A, m, en);
            double_step(A, schedule, l, m, en, p, q, r);
        }
    }
    schedule.drain();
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
    const int itn = run.budget >= 0 ? run.budget : 30 * n;
    WorkerPool one(1);
    WorkerPool& pool = run.pool != nullptr ? *run.pool : one;
    if (!run.vectors) {
        const Reach values_only{low, false, nullptr};
        find_eigenvalues(n, A, low, igh, values_only, wi, wr, norm, itn, run.tuning, ierr,
                         run.progress, pool);
        return;
    }
    // Every transformation acts on columns of B; held transposed, they act on
    // contiguous rows.
    transpose(n, B);
    DeferredB pending(n, A, low, igh, B, run.tuning, pool);
    const Reach whole{0, true, &pending};
    const bool found = find_eigenvalues(n, A, low, igh, whole, wi, wr, norm, itn, run.tuning,
                                        ierr, run.progress, pool);
    pending.complete();
    if (found) {
        note_stage(run.progress, Stage::back_substitution);
        back_substitute_vectors(n, A, low, igh, B, wi, wr, norm, pool, run.progress);
    }
    transpose(n, B);
}

void hessenberg_qr(int n, Matrix A, int low, int igh, Matrix B, double* wi, double* wr, int* ierr,
                   Progress* progress)
{
    QrRun run;
    run.progress = progress;
    hessenberg_qr_with(n, A, low, igh, B, wi, wr, ierr, run);
}

void hessenberg_qr_values(int n, Matrix A, int low, int igh, double* wi, double* wr, int* ierr,
                          Progress* progress)
{
    QrRun values_only;
    values_only.vectors = false;
    values_only.progress = progress;
    hessenberg_qr_with(n, A, low, igh, nullptr, wi, wr, ierr, values_only);
}

} // namespace korvane
