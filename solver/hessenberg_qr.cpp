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
// A component of an eigenvector whose divisor is too small for the range of
// a double would overflow: the row is solved again for the part of the
// vector formed so far scaled down, and what still overflows is left as the
// limit of its division. Every finite result keeps its bits.
#include <algorithm>
#include <cmath>

#include "korvane_progress.h"
#include "korvane_solver.h"
#include "stage_internal.h"
#include "vector_clones.h"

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

// One reflection of a double step: I - u v^T acting on rows and columns k,
// k+1 and, unless two, k+2, with v = (x, y, zz) and u = (1, q, r).
struct Reflector {
    int k;
    bool two;
    double x, y, zz, q, r;
};

// Reflections are generated a block at a time; the updates that no later
// reflection of the block reads wait in this buffer and are then applied
// element by element in the same order as the generation would have.
const int reflector_block = 32;

// A reflection acts on three (or, for the last of a double step, two)
// consecutive rows of A from the left, and on three consecutive columns of A
// and of B from the right; B is held transposed, so its columns are rows too.
enum class Side { left, right };

template <Side S>
inline void reflect3(const Reflector& R, double& u, double& v, double& w)
{
    if (S == Side::left) {
        const double p = u + R.q * v + R.r * w;
        u = u - p * R.x;
        v = v - p * R.y;
        w = w - p * R.zz;
    } else {
        const double p = R.x * u + R.y * v + R.zz * w;
        u = u - p;
        v = v - p * R.q;
        w = w - p * R.r;
    }
}

template <Side S>
inline void reflect2(const Reflector& R, double& u, double& v)
{
    if (S == Side::left) {
        const double p = u + R.q * v;
        u = u - p * R.x;
        v = v - p * R.y;
    } else {
        const double p = R.x * u + R.y * v;
        u = u - p;
        v = v - p * R.q;
    }
}

// C reflections with consecutive k (none of them the two-row kind) on rows
// R[0].k .. R[0].k+C+1 of M, elements j0..j1 of each row. Each element takes
// the reflections in order and stays in a register between them; the
// elements are independent, so their order is free.
template <Side S, int C>
inline __attribute__((always_inline)) void reflect_run(Matrix M, const Reflector* R, int j0,
                                                        int j1)
{
    static_assert(C == 1 || C == 2 || C == 4, "runs of 1, 2 or 4");
    const int k = R[0].k;
    const Reflector c0 = R[0];
    const Reflector c1 = R[C > 1 ? 1 : 0];
    const Reflector c2 = R[C > 2 ? 2 : 0];
    const Reflector c3 = R[C > 3 ? 3 : 0];
    double* __restrict m0 = M[k];
    double* __restrict m1 = M[k + 1];
    double* __restrict m2 = M[k + 2];
    double* __restrict m3 = C > 1 ? M[k + 3] : nullptr;
    double* __restrict m4 = C > 2 ? M[k + 4] : nullptr;
    double* __restrict m5 = C > 2 ? M[k + 5] : nullptr;
    KORVANE_INDEPENDENT
    for (int j = j0; j <= j1; ++j) {
        double a0 = m0[j], a1 = m1[j], a2 = m2[j];
        if constexpr (C == 1) {
            reflect3<S>(c0, a0, a1, a2);
        } else if constexpr (C == 2) {
            double a3 = m3[j];
            reflect3<S>(c0, a0, a1, a2);
            reflect3<S>(c1, a1, a2, a3);
            m3[j] = a3;
        } else {
            double a3 = m3[j], a4 = m4[j], a5 = m5[j];
            reflect3<S>(c0, a0, a1, a2);
            reflect3<S>(c1, a1, a2, a3);
            reflect3<S>(c2, a2, a3, a4);
            reflect3<S>(c3, a3, a4, a5);
            m3[j] = a3;
            m4[j] = a4;
            m5[j] = a5;
        }
        m0[j] = a0;
        m1[j] = a1;
        m2[j] = a2;
    }
}

template <Side S>
inline __attribute__((always_inline)) void reflect_two(Matrix M, const Reflector& R, int j0,
                                                        int j1)
{
    const Reflector c = R;
    double* __restrict m0 = M[c.k];
    double* __restrict m1 = M[c.k + 1];
    KORVANE_INDEPENDENT
    for (int j = j0; j <= j1; ++j) {
        double u = m0[j], v = m1[j];
        reflect2<S>(c, u, v);
        m0[j] = u;
        m1[j] = v;
    }
}

// The reflections R[0..count-1], in order, on elements j0..j1 of the rows
// they act on, taken in runs of consecutive reflections.
template <Side S>
inline __attribute__((always_inline)) void reflect_block(Matrix M, const Reflector* R, int count,
                                                          int j0, int j1)
{
    for (int t = 0; t < count;) {
        if (R[t].two) {
            reflect_two<S>(M, R[t], j0, j1);
            ++t;
            continue;
        }
        int run = 1;
        while (run < 4 && t + run < count && !R[t + run].two && R[t + run].k == R[t].k + run)
            ++run;
        if (run == 4)
            reflect_run<S, 4>(M, R + t, j0, j1);
        else if (run >= 2)
            run = 2, reflect_run<S, 2>(M, R + t, j0, j1);
        else
            reflect_run<S, 1>(M, R + t, j0, j1);
        t += run;
    }
}

// Row operations of the reflections on A, columns j0..j1.
KORVANE_VECTOR_CLONES
void reflect_rows(Matrix A, const Reflector* R, int count, int j0, int j1)
{
    reflect_block<Side::left>(A, R, count, j0, j1);
}

// Column operations of the reflections on rows i0..i1 of B, held transposed
// in Bt: the columns R.k.. of B are rows of Bt.
KORVANE_VECTOR_CLONES
void reflect_transposed(Matrix Bt, const Reflector* R, int count, int i0, int i1)
{
    reflect_block<Side::right>(Bt, R, count, i0, i1);
}

// A real pair's rotation of rows na, na+1 of Bt (columns na, en of B).
KORVANE_VECTOR_CLONES
void rotate_transposed(Matrix Bt, int na, double p, double q, int i0, int i1)
{
    double* __restrict bna = Bt[na];
    double* __restrict ben = Bt[na + 1];
    for (int i = i0; i <= i1; ++i) {
        const double zz = bna[i];
        bna[i] = q * zz + p * ben[i];
        ben[i] = q * ben[i] - p * zz;
    }
}

// The transformations of B wait here. No step of the iteration reads B, so
// its updates are gathered over many double steps and applied together, a
// panel of its rows at a time: B then passes through the cache once per
// batch rather than once per double step, and each of its elements still
// takes every transformation in order. The records are kept in the part of A
// below its third subdiagonal, which the iteration never reads or writes (it
// held the multipliers of the reduction); without room there, a
// transformation is applied at once.
class DeferredB {
public:
    DeferredB(int n, Matrix A, int low, int igh, Matrix Bt)
        : n_(n), A_(A), low_(low), igh_(igh), Bt_(Bt), defer_(n > defer_from)
    {
        reset();
    }

    // The reflections of one block of a double step.
    void add_block(const Reflector* refl, int count)
    {
        if (!defer_) {
            // Panels keep the rows of the block in cache across reflections.
            for (int p0 = low_; p0 <= igh_; p0 += 512) {
                const int p1 = std::min(igh_, p0 + 511);
                reflect_transposed(Bt_, refl, count, p0, p1);
            }
            return;
        }
        for (int t = 0; t < count; ++t)
            add(refl[t], false);
    }

    // A reflection, or with rotation true a real pair's rotation of columns
    // R.k and R.k+1 with p = R.x and q = R.y.
    void add(const Reflector& R, bool rotation)
    {
        if (!defer_) {
            apply(R, rotation, low_, igh_);
            return;
        }
        if (!room()) {
            flush();
            if (!room()) {
                apply(R, rotation, low_, igh_);
                return;
            }
        }
        double* d = A_[row_] + col_;
        d[0] = R.k;
        d[1] = rotation ? 2.0 : R.two ? 1.0 : 0.0;
        d[2] = R.x;
        d[3] = R.y;
        d[4] = R.zz;
        d[5] = R.q;
        d[6] = R.r;
        ++count_;
        next_slot(row_, col_);
    }

    void flush()
    {
        for (int p0 = low_; p0 <= igh_; p0 += panel) {
            const int p1 = std::min(igh_, p0 + panel - 1);
            // Consecutive reflections go to the vector loops together.
            Reflector group[reflector_block];
            int g = 0;
            int row = n_ - 1;
            int col = 0;
            for (int t = 0; t < count_; ++t) {
                const double* d = A_[row] + col;
                const Reflector R{static_cast<int>(d[0]), d[1] == 1.0, d[2], d[3], d[4], d[5], d[6]};
                const bool rotation = d[1] == 2.0;
                if (rotation || g == reflector_block) {
                    reflect_transposed(Bt_, group, g, p0, p1);
                    g = 0;
                }
                if (rotation)
                    apply(R, true, p0, p1);
                else
                    group[g++] = R;
                next_slot(row, col);
            }
            reflect_transposed(Bt_, group, g, p0, p1);
        }
        reset();
    }

private:
    static const int record = 8;
    // A B smaller than this stays in the cache between double steps, and
    // waiting gains nothing.
    static const int defer_from = 1100;
    // Rows of B per pass over the records: the rows of Bt they touch then
    // stay in the cache.
    static const int panel = 64;

    // Row i offers columns 0..i-4; records fill the rows from the last up.
    bool room() const { return row_ - 3 >= record; }
    static void next_slot(int& row, int& col)
    {
        col += record;
        if (col + record > row - 3) {
            --row;
            col = 0;
        }
    }
    void reset()
    {
        row_ = n_ - 1;
        col_ = 0;
        count_ = 0;
    }
    void apply(const Reflector& R, bool rotation, int i0, int i1)
    {
        if (rotation)
            rotate_transposed(Bt_, R.k, R.x, R.y, i0, i1);
        else
            reflect_transposed(Bt_, &R, 1, i0, i1);
    }

    int n_;
    Matrix A_;
    int low_, igh_;
    Matrix Bt_;
    bool defer_;
    int row_, col_, count_;
};

// A 2x2 block has split off at na, en: its eigenvalues; for a real pair, a
// rotation that makes the block upper triangular, applied to A and to B.
void two_roots(int n, Matrix A, DeferredB& pending, int en, Shift sh, double t, double* wi,
               double* wr)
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
    for (int j = na; j < n; ++j) {
        zz = A[na][j];
        A[na][j] = q * zz + p * A[en][j];
        A[en][j] = q * A[en][j] - p * zz;
    }
    for (int i = 0; i <= en; ++i) {
        zz = A[i][na];
        A[i][na] = q * zz + p * A[i][en];
        A[i][en] = q * A[i][en] - p * zz;
    }
    pending.add(Reflector{na, false, p, q, 0.0, 0.0, 0.0}, true);
}

// Column operation of R on one row.
inline void reflect_columns_of_row(double* row, const Reflector& R)
{
    const int k = R.k;
    if (R.two)
        reflect2<Side::right>(R, row[k], row[k + 1]);
    else
        reflect3<Side::right>(R, row[k], row[k + 1], row[k + 2]);
}

typedef double v4d __attribute__((vector_size(32)));

inline __attribute__((always_inline)) void transpose4(v4d& a, v4d& b, v4d& c, v4d& d)
{
    const v4d t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6);
    const v4d t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
    const v4d t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6);
    const v4d t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    c = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Rows i..i+L-1, columns c0..c0+width-1 of A into tile (column c at
// tile[c * L ..]), or back when into is false: a transposition, four by four
// where the width allows.
template <int L>
inline __attribute__((always_inline)) void move_tile(Matrix A, int i, int c0, int width,
                                                     double* tile, bool into)
{
    int c = 0;
    for (; c + 4 <= width; c += 4) {
        for (int h = 0; h < L; h += 4) {
            v4d v[4];
            for (int q = 0; q < 4; ++q) {
                if (into)
                    __builtin_memcpy(&v[q], &A[i + h + q][c0 + c], sizeof(v4d));
                else
                    __builtin_memcpy(&v[q], &tile[(c + q) * L + h], sizeof(v4d));
            }
            transpose4(v[0], v[1], v[2], v[3]);
            for (int q = 0; q < 4; ++q) {
                if (into)
                    __builtin_memcpy(&tile[(c + q) * L + h], &v[q], sizeof(v4d));
                else
                    __builtin_memcpy(&A[i + h + q][c0 + c], &v[q], sizeof(v4d));
            }
        }
    }
    for (; c < width; ++c) {
        for (int r = 0; r < L; ++r) {
            if (into)
                tile[c * L + r] = A[i + r][c0 + c];
            else
                A[i + r][c0 + c] = tile[c * L + r];
        }
    }
}

// The column operations of R[0..nr-1] on rows i..i+L-1 of A, each on the
// rows at or above its own k. The rows go through the chain side by side,
// one vector holding one column of the tile; L rows give the adders enough
// independent work to wait for each other's results. A lane whose row lies
// below a reflection's k keeps its value.
template <int L>
inline __attribute__((always_inline)) void column_tile(Matrix A, int i, const Reflector* R, int nr,
                                                       double* tile)
{
    const int c0 = R[0].k;
    const int width = R[nr - 1].k + (R[nr - 1].two ? 2 : 3) - c0;
    move_tile<L>(A, i, c0, width, tile, true);
    for (int t = 0; t < nr; ++t) {
        double* __restrict u = tile + (R[t].k - c0) * L;
        double* __restrict v = u + L;
        double* __restrict w = v + L;
        const Reflector c = R[t];
        // Lanes r with i + r <= k take part.
        const int live = std::min(L, c.k - i + 1);
        if (c.two) {
            for (int r = 0; r < L; ++r) {
                double nu = u[r], nv = v[r];
                reflect2<Side::right>(c, nu, nv);
                u[r] = r < live ? nu : u[r];
                v[r] = r < live ? nv : v[r];
            }
        } else if (live == L) {
            for (int r = 0; r < L; ++r)
                reflect3<Side::right>(c, u[r], v[r], w[r]);
        } else {
            for (int r = 0; r < L; ++r) {
                double nu = u[r], nv = v[r], nw = w[r];
                reflect3<Side::right>(c, nu, nv, nw);
                u[r] = r < live ? nu : u[r];
                v[r] = r < live ? nv : v[r];
                w[r] = r < live ? nw : w[r];
            }
        }
    }
    move_tile<L>(A, i, c0, width, tile, false);
}

// The column operations of refl[0..count-1] on rows 0..last of A, each
// reflection on the rows at or above its own k. Within a row they run in
// order, each reading what the one before wrote; the rows are independent,
// so they are taken a tile at a time.
KORVANE_VECTOR_CLONES
void reflect_columns(Matrix A, int last, const Reflector* refl, int count)
{
    alignas(64) double tile[(reflector_block + 2) * 32];
    int first = 0;  // the first reflection that acts on row i
    int i = 0;
    while (i <= last) {
        while (first < count && refl[first].k < i)
            ++first;
        if (first == count)
            return;
        if (i + 31 <= last) {
            column_tile<32>(A, i, refl + first, count - first, tile);
            i += 32;
        } else if (i + 7 <= last) {
            column_tile<8>(A, i, refl + first, count - first, tile);
            i += 8;
        } else {
            for (int t = first; t < count; ++t)
                if (refl[t].k >= i)
                    reflect_columns_of_row(A[i], refl[t]);
            i += 1;
        }
    }
}

// Apply what the block of reflections refl[0..count-1] (from steps k0..k1)
// left pending: their row operations right of column k1+2, their column
// operations on the rows at or above each reflection's own k, and all of
// them on B, which waits with them.
void flush_reflectors(int n, Matrix A, DeferredB& pending, int k1, const Reflector* refl,
                      int count)
{
    if (count == 0)
        return;
    const int j0 = k1 + 3;
    // Column panels keep the rows of the block in cache across reflections.
    const int panel = 512;
    for (int p0 = j0; p0 < n; p0 += panel) {
        const int p1 = std::min(n - 1, p0 + panel - 1);
        reflect_rows(A, refl, count, p0, p1);
    }
    // Rows above the block see every reflection; row i of the block only
    // those with k >= i.
    reflect_columns(A, k1, refl, count);
    pending.add_block(refl, count);
}

// One Francis double step on rows and columns m..en, a chain of reflections
// of order three (two for the last), applied to the whole of A and to B.
void double_step(int n, Matrix A, DeferredB& pending, int l, int m, int en, double p, double q,
                 double r)
{
    const int na = en - 1;
    Reflector refl[reflector_block];
    for (int k0 = m; k0 <= na; k0 += reflector_block) {
        const int k1 = std::min(na, k0 + reflector_block - 1);
        int count = 0;
        for (int k = k0; k <= k1; ++k) {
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

            Reflector& R = refl[count++];
            R = Reflector{k, !notlas, x, y, zz, q, r};
            // Now: what the rest of the block reads. The row operations up
            // to the last column the block's column operations touch, and
            // the column operations on the rows below k, which later
            // reflections are made from.
            reflect_rows(A, &R, 1, k, std::min(n - 1, k1 + 2));
            const int last = std::min(en, k + 3);
            for (int i = k + 1; i <= last; ++i)
                reflect_columns_of_row(A[i], R);
        }
        flush_reflectors(n, A, pending, k1, refl, count);
    }
}

// --- Second phase: eigenvectors of the quasi-triangular form ---------------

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
void real_vector(Matrix A, const double* wi, const double* wr, int en, double norm)
{
    const double p = wr[en];
    int m = en;
    A[en][en] = 1.0;
    // Saved at the lower row of a 2x2 block for its upper row.
    double zz = 0.0;
    double s = 0.0;
    // Rows run downwards: row i uses the components of the rows below it.
    for (int i = en - 1; i >= 0; --i) {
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
void complex_vector(Matrix A, const double* wi, const double* wr, int en, double norm)
{
    const int na = en - 1;
    const double p = wr[en];
    const double q = wi[en];
    int m = na;
    if (std::fabs(A[en][na]) > std::fabs(A[na][en])) {
        A[na][na] = q / A[en][na];
        A[na][en] = -(A[en][en] - p) / A[en][na];
    } else {
        complex_divide(0.0, -A[na][en], A[na][na] - p, q, A, na, na, en);
    }
    A[en][na] = 0.0;
    A[en][en] = 1.0;
    // Saved at the lower row of a 2x2 block for its upper row.
    double zz = 0.0;
    double r = 0.0;
    double s = 0.0;
    for (int i = en - 2; i >= 0; --i) {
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
    }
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

const int product_rows = 16;
const int product_columns = 8;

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

// B := B * (eigenvector matrix of the quasi-triangular form) in rows
// low..igh, with B held transposed in Bt: column j of B is row j of Bt.
KORVANE_VECTOR_CLONES
void multiply_by_transformations(int n, Matrix A, int low, int igh, Matrix Bt)
{
    // Rows of B are independent: take them a few at a time, and the new
    // columns of B a few at a time, summed in a local tile while the old
    // columns low..j they are made from stay in place; each old column read
    // then serves all of them.
    alignas(64) double acc[product_columns][product_rows];
    for (int i0 = low; i0 <= igh; i0 += product_rows) {
        const int len = std::min(product_rows, igh - i0 + 1);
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

void back_substitute_vectors(int n, Matrix A, int low, int igh, Matrix Bt, const double* wi,
                             const double* wr, double norm)
{
    if (norm == 0.0)
        return;
    // Eigenvalues run downwards: the vector of en reads columns above it that
    // later vectors overwrite.
    for (int en = n - 1; en >= 0; --en) {
        if (wi[en] == 0.0)
            real_vector(A, wi, wr, en, norm);
        else if (wi[en] < 0.0)
            complex_vector(A, wi, wr, en, norm);
    }
    isolated_root_vectors(n, A, low, igh, Bt);
    multiply_by_transformations(n, A, low, igh, Bt);
}

void transpose(int n, Matrix M)
{
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const double t = M[i][j];
            M[i][j] = M[j][i];
            M[j][i] = t;
        }
    }
}

// The QR iteration proper, at most itn double steps in all; returns false
// when the budget ran out, with ierr set.
bool find_eigenvalues(int n, Matrix A, int low, int igh, Matrix Bt, double* wi, double* wr,
                      double norm, int itn, int* ierr, Progress* progress)
{
    DeferredB pending(n, A, low, igh, Bt);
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
                two_roots(n, A, pending, en, sh, t, wi, wr);
                en = en - 2;
                break;
            }
            if (itn == 0) {
                *ierr = en + 1;
                pending.flush();
                return false;
            }
            if (its == 10 || its == 20)
                exceptional_shift(A, low, en, sh, t);
            its = its + 1;
            itn = itn - 1;
            double p = 0.0, q = 0.0, r = 0.0;
            const int m = find_two_small_subdiagonals(A, l, en, sh, p, q, r);
            clear_below_subdiagonal(A, m, en);
            double_step(n, A, pending, l, m, en, p, q, r);
        }
    }
    note_found(progress, n);
    pending.flush();
    return true;
}

} // namespace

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

void hessenberg_qr_budget(int n, Matrix A, int low, int igh, Matrix B, double* wi, double* wr,
                         int* ierr, int itn, Progress* progress)
{
    *ierr = -1;
    const double norm = norm_and_isolated_roots(n, A, low, igh, wi, wr);
    // Every transformation acts on columns of B; held transposed, they act on
    // contiguous rows.
    transpose(n, B);
    if (find_eigenvalues(n, A, low, igh, B, wi, wr, norm, itn, ierr, progress)) {
        note_stage(progress, Stage::back_substitution);
        back_substitute_vectors(n, A, low, igh, B, wi, wr, norm);
    }
    transpose(n, B);
}

void hessenberg_qr(int n, Matrix A, int low, int igh, Matrix B, double* wi, double* wr, int* ierr,
                   Progress* progress)
{
    // The budget is shared by all eigenvalues.
    hessenberg_qr_budget(n, A, low, igh, B, wi, wr, ierr, 30 * n, progress);
}

} // namespace korvane
