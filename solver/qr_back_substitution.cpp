// The eigenvectors of the quasi-triangular form and their product with the
// transformations: see qr_back_substitution.h.
//
// Reads   A (Schur form), wr, wi, norm, Bt (B transposed).
// Leaves  the vectors of the quasi-triangular form in A's upper triangle, the
//         eigenvectors of the balanced matrix in Bt.
// Relies  on en running downwards: the vector of en reads columns above it
//         that later vectors overwrite.
//
// A component of an eigenvector whose divisor is too small for the range of
// a double would overflow: the row is solved again for the part of the
// vector formed so far scaled down, and what still overflows is left as the
// limit of its division. Every finite result keeps its bits.
#include "qr_back_substitution.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>

#include "korvane_progress.h"
#include "stage_internal.h"
#include "tuning.h"
#include "vector_clones.h"
#include "worker_pool.h"

namespace korvane {

namespace {

// A[j][col] /= t for j = i..en when the component t of row i has grown so
// large that adding 1/t to it changes nothing: later rows are then solved
// with moderate numbers. The direction of the vector stays.
bool overflow_control(double t)
{
    if (t == 0.0)
        return false;
    double tst1 = t;
    double tst2 = tst1 + 1.0 / tst1;
    return !(tst2 > tst1);
}

// A[j][col] /= t for j = i..en. A t that overflowed to infinity, from a
// division by a divisor too small for the range, leaves the limit of that
// division instead of inf/inf: +-1 for the infinite entries, +-0 for the rest.
void divide_part(Matrix A, int i, int en, int col, double t)
{
    if (std::isinf(t)) {
        for (int j = i; j <= en; ++j)
            A[j][col] = std::isinf(A[j][col]) ? std::copysign(1.0, A[j][col]) : A[j][col] / t;
        return;
    }
    for (int j = i; j <= en; ++j)
        A[j][col] = A[j][col] / t;
}

// The small multiple of ref that stands in for a zero divisor: ref times the
// first power of 0.01 that adds nothing to base.
double small_multiple(double base, double ref)
{
    double v = ref;
    double tst2;
    do {
        v = 0.01 * v;
        tst2 = base + v;
    } while (tst2 > base);
    return v;
}

// The known part of a vector, rows from..en of column col, and the sums
// formed from it, divided by 2^rescue_exp. Used when a divisor too small for
// the range of a double overflowed the next component: the direction stays,
// and components of 2^-rescue_exp of that one are negligible beside it.
constexpr int rescue_exp = 512;

void scale_down_part(Matrix A, int from, int en, int col)
{
    for (int j = from; j <= en; ++j)
        A[j][col] = std::ldexp(A[j][col], -rescue_exp);
}

double scaled_down(double v) { return std::ldexp(v, -rescue_exp); }

// Whether the components just formed, rows i..i+width-1 of column col, are
// finite.
bool finite_rows(Matrix A, int i, int width, int col)
{
    for (int j = i; j < i + width; ++j)
        if (!std::isfinite(A[j][col]))
            return false;
    return true;
}

// Where one vector's back-substitution meets the others when several run at
// once. The vector of en writes only its own columns, but in every row it
// passes, and the vectors above it read those rows of the quasi-triangular
// form: so a vector takes row i only once the vector before it (the next
// higher en) is done with rows i and up, and says so for its own rows as it
// goes. On one thread, nothing to wait for.
struct Alone {
    void before(int) {}
    void after(int) {}
};

// A vector's progress, as one increasing number: the k-th vector from the
// top done with rows i and up is k (n + 1) + n - i.
struct Front {
    std::atomic<std::uint64_t>* mine;
    const std::atomic<std::uint64_t>* ahead;  // null for the first vector
    std::uint64_t k;
    int n;
    std::uint64_t seen = 0;  // the last progress read from ahead

    std::uint64_t key(std::uint64_t vector, int row) const
    {
        return vector * static_cast<std::uint64_t>(n + 1) + static_cast<std::uint64_t>(n - row);
    }
    void before(int i)
    {
        if (ahead == nullptr)
            return;
        const std::uint64_t need = key(k - 1, i);
        for (int poll = 0; seen < need; ++poll) {
            if (poll % 256 == 255)
                std::this_thread::yield();
            seen = ahead->load(std::memory_order_acquire);
        }
    }
    // Said every few rows, and at the last: the vector behind follows a
    // little later, and the line holding the progress moves between the
    // cores less often.
    void after(int i)
    {
        if (i % 8 == 0)
            mine->store(key(k, i), std::memory_order_release);
    }
};

// Row i of the real vector of p = wr[en] (rows i and i+1 for a 2x2 block
// whose lower row i+1 saved zz and s), from the sum r over the known rows.
void real_row(Matrix A, const double* wi, const double* wr, int i, int en, double p, double w,
              double r, double zz, double s, double norm)
{
    if (wi[i] == 0.0) {
        double t = w;
        if (t == 0.0)
            t = small_multiple(norm, norm);
        A[i][en] = -(r / t);
        return;
    }
    const double x = A[i][i + 1];
    const double y = A[i + 1][i];
    const double d = wr[i] - p;
    const double t = (x * s - zz * r) / (d * d + wi[i] * wi[i]);
    A[i][en] = t;
    if (std::fabs(zz) < std::fabs(x))
        A[i + 1][en] = -(r + w * t) / x;
    else
        A[i + 1][en] = -(s + y * t) / zz;
}

// The vector of the real eigenvalue wr[en] in column en, by back-substitution
// from row en upwards, one row or one 2x2 block at a time.
template <typename Meet>
void real_vector(Matrix A, const double* wi, const double* wr, int en, double norm, Meet& front)
{
    const double p = wr[en];
    int m = en;
    front.before(en);
    A[en][en] = 1.0;
    front.after(en);
    // Saved at the lower row of a 2x2 block for its upper row.
    double zz = 0.0;
    double s = 0.0;
    // Rows run downwards: row i uses the components of the rows below it.
    for (int i = en - 1; i >= 0; --i) {
        front.before(i);
        const double w = A[i][i] - p;
        double r = 0.0;
        for (int j = m; j <= en; ++j)
            r = r + A[i][j] * A[j][en];
        if (wi[i] < 0.0) {
            zz = w;
            s = r;
            continue;
        }
        m = i;
        real_row(A, wi, wr, i, en, p, w, r, zz, s, norm);
        const int width = wi[i] == 0.0 ? 1 : 2;
        for (int tries = 0; tries < 2 && !finite_rows(A, i, width, en); ++tries) {
            scale_down_part(A, i + width, en, en);
            r = scaled_down(r);
            s = scaled_down(s);
            real_row(A, wi, wr, i, en, p, w, r, zz, s, norm);
        }
        const double t = std::fabs(A[i][en]);
        if (overflow_control(t))
            divide_part(A, i, en, en, t);
        front.after(i);
    }
}

// Row i of the vector of p + i q in columns na, en (rows i and i+1 for a 2x2
// block whose lower row i+1 saved zz, r and s), from the sums ra, sa over the
// known rows.
void complex_row(Matrix A, const double* wi, const double* wr, int i, int en, double p, double q,
                 double w, double ra, double sa, double zz, double r, double s, double norm)
{
    const int na = en - 1;
    if (wi[i] == 0.0) {
        complex_divide(-ra, -sa, w, q, A, i, na, en);
        return;
    }
    const double x = A[i][i + 1];
    const double y = A[i + 1][i];
    const double d = wr[i] - p;
    double vr = (d * d - q * q) + wi[i] * wi[i];
    const double vi = 2.0 * d * q;
    // The block holds the same pair as rows na, en.
    if (vr == 0.0 && vi == 0.0) {
        const double tst1 =
            norm * ((((std::fabs(w) + std::fabs(q)) + std::fabs(x)) + std::fabs(y)) + std::fabs(zz));
        vr = small_multiple(tst1, tst1);
    }
    complex_divide((x * r - zz * ra) + q * sa, x * s - (zz * sa + q * ra), vr, vi, A, i, na, en);
    if (std::fabs(x) > std::fabs(zz) + std::fabs(q)) {
        A[i + 1][na] = (q * A[i][en] - (ra + w * A[i][na])) / x;
        A[i + 1][en] = -((sa + w * A[i][en]) + q * A[i][na]) / x;
    } else {
        complex_divide(-(r + y * A[i][na]), -(s + y * A[i][en]), zz, q, A, i + 1, na, en);
    }
}

// The vector of wr[na] + i wi[na] (the pair's member with positive imaginary
// part) in columns na (real part) and en (imaginary part).
template <typename Meet>
void complex_vector(Matrix A, const double* wi, const double* wr, int en, double norm,
                    Meet& front)
{
    const int na = en - 1;
    const double p = wr[en];
    const double q = wi[en];
    int m = na;
    front.before(na);
    if (std::fabs(A[en][na]) > std::fabs(A[na][en])) {
        A[na][na] = q / A[en][na];
        A[na][en] = -(A[en][en] - p) / A[en][na];
    } else {
        complex_divide(0.0, -A[na][en], A[na][na] - p, q, A, na, na, en);
    }
    A[en][na] = 0.0;
    A[en][en] = 1.0;
    front.after(na);
    // Saved at the lower row of a 2x2 block for its upper row.
    double zz = 0.0;
    double r = 0.0;
    double s = 0.0;
    for (int i = en - 2; i >= 0; --i) {
        front.before(i);
        const double w = A[i][i] - p;
        double ra = 0.0;
        double sa = 0.0;
        for (int j = m; j <= en; ++j) {
            ra = ra + A[i][j] * A[j][na];
            sa = sa + A[i][j] * A[j][en];
        }
        if (wi[i] < 0.0) {
            zz = w;
            r = ra;
            s = sa;
            continue;
        }
        m = i;
        complex_row(A, wi, wr, i, en, p, q, w, ra, sa, zz, r, s, norm);
        const int width = wi[i] == 0.0 ? 1 : 2;
        for (int tries = 0;
             tries < 2 && !(finite_rows(A, i, width, na) && finite_rows(A, i, width, en));
             ++tries) {
            scale_down_part(A, i + width, en, na);
            scale_down_part(A, i + width, en, en);
            ra = scaled_down(ra);
            sa = scaled_down(sa);
            r = scaled_down(r);
            s = scaled_down(s);
            complex_row(A, wi, wr, i, en, p, q, w, ra, sa, zz, r, s, norm);
        }
        const double t = std::max(std::fabs(A[i][na]), std::fabs(A[i][en]));
        if (overflow_control(t)) {
            divide_part(A, i, en, na, t);
            divide_part(A, i, en, en, t);
        }
        front.after(i);
    }
}

// The vector of en, if en has one of its own: a real eigenvalue, or the
// second member of a complex pair (the first shares its vector).
template <typename Meet>
void vector_of(Matrix A, const double* wi, const double* wr, int en, double norm, Meet& front)
{
    if (wi[en] == 0.0)
        real_vector(A, wi, wr, en, norm, front);
    else if (wi[en] < 0.0)
        complex_vector(A, wi, wr, en, norm, front);
}

// Every vector, from the highest en down, the k-th of them on part k % parts,
// each following the one before it row by row.
void all_vectors(int n, Matrix A, const double* wi, const double* wr, double norm,
                 WorkerPool& pool, const korvane::Progress* solve_progress)
{
    int count = 0;
    for (int en = 0; en < n; ++en)
        count += wi[en] <= 0.0 ? 1 : 0;
    // About n^3 / 3 flops in all; at most max_parts vectors side by side.
    constexpr int max_parts = 64;
    const double flops = static_cast<double>(n) * n * n / 3.0;
    const int parts = std::min({pool.parts_for(flops), pool.size(), count, max_parts});
    if (parts <= 1) {
        Alone alone;
        for (int en = n - 1; en >= 0 && !cancelled(solve_progress); --en)
            vector_of(A, wi, wr, en, norm, alone);
        return;
    }
    // A vector waits only for the one before it, on another part: parts run
    // side by side, one on each thread, none waiting for a later one.
    struct alignas(64) Progress {
        std::atomic<std::uint64_t> key{0};
    };
    Progress progress[max_parts];
    pool.run(parts, [&](int part) {
        std::uint64_t k = 0;
        for (int en = n - 1; en >= 0; --en) {
            if (wi[en] > 0.0)
                continue;
            if (static_cast<int>(k % parts) == part) {
                const int before = static_cast<int>((k + parts - 1) % parts);
                Front front{&progress[part].key, k == 0 ? nullptr : &progress[before].key, k, n};
                // Cancelled: the vector is skipped, but still said to be done.
                if (!cancelled(solve_progress))
                    vector_of(A, wi, wr, en, norm, front);
                // Done with every row.
                progress[part].key.store(front.key(k, 0), std::memory_order_release);
            }
            ++k;
        }
    });
}

// Rows outside low..igh of B are rows of the identity: their vectors are the
// rows of the quasi-triangular eigenvector matrix itself. B is held
// transposed in Bt.
void isolated_root_vectors(int n, Matrix A, int low, int igh, Matrix Bt)
{
    for (int i = 0; i < n; ++i) {
        if (i >= low && i <= igh)
            continue;
        for (int j = i; j < n; ++j)
            Bt[j][i] = A[i][j];
    }
}

constexpr int product_rows = tuning::product_rows;
constexpr int product_columns = tuning::product_columns;

// acc[c][0..len-1] += b[0..len-1] * a[c] for the columns c0..cnt-1: one k of
// the sums of the new columns of B. With the full tile the sizes are fixed,
// so that the sums stay in registers across k.
template <int Len, int Cnt>
inline __attribute__((always_inline)) void product_step(double (*acc)[product_rows],
                                                        const double* __restrict b,
                                                        const double* a, int c0, int len,
                                                        int cnt)
{
    const int l = Len ? Len : len;
    const int m = Cnt ? Cnt : cnt;
    for (int c = c0; c < m; ++c) {
        const double akj = a[c];
        for (int i = 0; i < l; ++i)
            acc[c][i] = acc[c][i] + b[i] * akj;
    }
}

// B := B * (eigenvector matrix of the quasi-triangular form) in rows r0..r1
// of low..igh, with B held transposed in Bt: column j of B is row j of Bt.
KORVANE_VECTOR_CLONES
void multiply_by_transformations(int n, Matrix A, int low, int igh, Matrix Bt, int r0, int r1,
                                 const Progress* progress)
{
    // Rows of B are independent: take them a few at a time, and the new
    // columns of B a few at a time, summed in a local tile while the old
    // columns low..j they are made from stay in place; each old column read
    // then serves all of them.
    alignas(64) double acc[product_columns][product_rows];
    for (int i0 = r0; i0 <= r1 && !cancelled(progress); i0 += product_rows) {
        const int len = std::min(product_rows, r1 - i0 + 1);
        // Columns run downwards: column j is rebuilt from columns low..j,
        // which must still hold the transformations.
        for (int j1 = n - 1; j1 >= low; j1 -= product_columns) {
            const int j0 = std::max(low, j1 - product_columns + 1);
            const int cnt = j1 - j0 + 1;
            for (int c = 0; c < product_columns; ++c)
                for (int i = 0; i < product_rows; ++i)
                    acc[c][i] = 0.0;
            // Each sum runs over k upwards, as it must for the bits. Up to
            // j0 every column of the tile takes part; above it, those with
            // j >= k.
            const int kfull = std::min(j0, igh);
            const bool full = len == product_rows && cnt == product_columns;
            for (int k = low; k <= kfull; ++k) {
                const double* __restrict b = Bt[k] + i0;
                if (full)
                    product_step<product_rows, product_columns>(acc, b, A[k] + j0, 0, len, cnt);
                else
                    product_step<0, 0>(acc, b, A[k] + j0, 0, len, cnt);
            }
            const int kmax = std::min(j1, igh);
            for (int k = kfull + 1; k <= kmax; ++k)
                product_step<0, 0>(acc, Bt[k] + i0, A[k] + j0, k - j0, len, cnt);
            for (int c = 0; c < cnt; ++c) {
                double* __restrict out = Bt[j0 + c] + i0;
                for (int i = 0; i < len; ++i)
                    out[i] = acc[c][i];
            }
        }
    }
}

} // namespace

void back_substitute_vectors(int n, Matrix A, int low, int igh, Matrix Bt, const double* wi,
                             const double* wr, double norm, WorkerPool& pool,
                             const Progress* progress)
{
    if (norm == 0.0)
        return;
    // Eigenvalues run downwards: the vector of en reads columns above it that
    // later vectors overwrite.
    all_vectors(n, A, wi, wr, norm, pool, progress);
    isolated_root_vectors(n, A, low, igh, Bt);
    // The rows of B are independent: each part takes whole tiles of them.
    const double flops = static_cast<double>(igh - low + 1) * (n - low) * (n - low);
    pool.split(low, igh, flops,
               [&](int r0, int r1) { multiply_by_transformations(n, A, low, igh, Bt, r0, r1, progress); },
               product_rows);
}

// (ar + i ai) / (br + i bi) into M[row][col_re] + i M[row][col_im], scaled by
// |br| + |bi| so that the intermediate values stay in range. The operands
// arrive by value, so they may come from the very elements written.
void complex_divide(double ar, double ai, double br, double bi, Matrix M, int row, int col_re,
                    int col_im)
{
    const double s = std::fabs(br) + std::fabs(bi);
    const double ars = ar / s;
    const double ais = ai / s;
    const double brs = br / s;
    const double bis = bi / s;
    const double d = brs * brs + bis * bis;
    M[row][col_re] = (ars * brs + ais * bis) / d;
    M[row][col_im] = (ais * brs - ars * bis) / d;
}

} // namespace korvane
