// The loops that carry the QR stage's transformations: see qr_kernels.h.
// The rows of a Matrix never overlap, so the order of the elements is free,
// and the loops below take them in whatever order keeps them in registers
// and cache.
#include "kernels/qr_kernels.h"

#include <algorithm>

#include "tuning.h"
#include "vector_clones.h"

namespace korvane {

namespace {

// C reflections with consecutive k (none of them the two-row kind) on rows
// R[0].k .. R[0].k+C+1 of M, elements j0..j1 of each row. Each element takes
// the reflections in order and stays in a register between them.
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

typedef double v4d __attribute__((vector_size(32)));
// The same, at any element's address: a load or store of it stays in
// registers, where a copy through memcpy can go through the stack in halves,
// which the whole load after it cannot take from the store.
typedef double v4du __attribute__((vector_size(32), aligned(8)));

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
            // The tile's side as whole aligned vectors: stored in halves,
            // as some compilers store an unaligned vector, it could not be
            // forwarded to the whole loads of the column operations.
            for (int q = 0; q < 4; ++q) {
                if (into)
                    v[q] = *reinterpret_cast<const v4du*>(&A[i + h + q][c0 + c]);
                else
                    v[q] = *reinterpret_cast<const v4d*>(&tile[(c + q) * L + h]);
            }
            transpose4(v[0], v[1], v[2], v[3]);
            for (int q = 0; q < 4; ++q) {
                if (into)
                    *reinterpret_cast<v4d*>(&tile[(c + q) * L + h]) = v[q];
                else
                    *reinterpret_cast<v4du*>(&A[i + h + q][c0 + c]) = v[q];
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

KORVANE_VECTOR_CLONES
void cloned_reflect_rows(Matrix A, const Reflector* R, int count, int j0, int j1)
{
    reflect_block<Side::left>(A, R, count, j0, j1);
}

KORVANE_VECTOR_CLONES
void cloned_reflect_transposed(Matrix Bt, const Reflector* R, int count, int i0, int i1)
{
    reflect_block<Side::right>(Bt, R, count, i0, i1);
}

KORVANE_VECTOR_CLONES
void cloned_rotate_transposed(Matrix Bt, const Rotation& G, int i0, int i1)
{
    double* __restrict bk = Bt[G.k];
    double* __restrict bk1 = Bt[G.k + 1];
    KORVANE_INDEPENDENT
    for (int i = i0; i <= i1; ++i)
        rotate(G, bk[i], bk1[i]);
}

// The rows are independent, so they are taken a tile at a time.
KORVANE_VECTOR_CLONES
void cloned_reflect_columns(Matrix A, int first, int last, const Reflector* R, int count)
{
    constexpr int long_tile = tuning::column_tile_rows;
    constexpr int short_tile = tuning::column_tile_rows_short;
    // A block of reflections spans at most reflector_block + 2 columns.
    alignas(64) double tile[(tuning::reflector_block + 2) * long_tile];
    int t0 = 0;  // the first reflection that acts on row i
    int i = first;
    while (i <= last) {
        while (t0 < count && R[t0].k < i)
            ++t0;
        if (t0 == count)
            return;
        if (i + long_tile - 1 <= last) {
            column_tile<long_tile>(A, i, R + t0, count - t0, tile);
            i += long_tile;
        } else if (i + short_tile - 1 <= last) {
            column_tile<short_tile>(A, i, R + t0, count - t0, tile);
            i += short_tile;
        } else {
            for (int t = t0; t < count; ++t)
                if (R[t].k >= i)
                    reflect_columns_of_row(A[i], R[t]);
            i += 1;
        }
    }
}

constexpr int product_rows = tuning::product_rows;
constexpr int product_columns = tuning::product_columns;
constexpr int product_terms = tuning::product_terms;

// acc[c][0..len-1] += b[0..len-1] * a[c] for the columns c0..cnt-1: one k of
// the sums of the new columns of B, for a tile cut short at B's last rows or
// columns (product_full_tile below takes the full one).
inline __attribute__((always_inline)) void product_step(double (*acc)[product_rows],
                                                        const double* __restrict b,
                                                        const double* a, int c0, int len,
                                                        int cnt)
{
    for (int c = c0; c < cnt; ++c) {
        const double akj = a[c];
        for (int i = 0; i < len; ++i)
            acc[c][i] = acc[c][i] + b[i] * akj;
    }
}

// product_step over k0..k1 for the full tile, its sums held as whole vectors:
// compilers left to themselves vectorise this loop across columns, shuffling
// lanes. Each sum still runs over k upwards.
inline __attribute__((always_inline)) void product_full_tile(double (*acc)[product_rows], Matrix Bt,
                                                             Matrix A, int i0, int j0, int k0,
                                                             int k1)
{
    constexpr int per_column = product_rows / 4;
    static_assert(product_rows % 4 == 0, "whole vectors of four");
    v4d sum[product_columns][per_column];
    for (int c = 0; c < product_columns; ++c)
        for (int v = 0; v < per_column; ++v)
            sum[c][v] = *reinterpret_cast<const v4d*>(&acc[c][4 * v]);
    for (int k = k0; k <= k1; ++k) {
        v4d b[per_column];
        for (int v = 0; v < per_column; ++v)
            b[v] = *reinterpret_cast<const v4du*>(Bt[k] + i0 + 4 * v);
        const double* a = A[k] + j0;
        for (int c = 0; c < product_columns; ++c) {
            const v4d akj = {a[c], a[c], a[c], a[c]};
            for (int v = 0; v < per_column; ++v)
                sum[c][v] = sum[c][v] + b[v] * akj;
        }
    }
    for (int c = 0; c < product_columns; ++c)
        for (int v = 0; v < per_column; ++v)
            *reinterpret_cast<v4d*>(&acc[c][4 * v]) = sum[c][v];
}

KORVANE_VECTOR_CLONES
void cloned_multiply_in_place(int n, Matrix A, int low, int igh, Matrix Bt, int r0, int r1)
{
    // Rows of B are independent: take them a few at a time, and the new
    // columns of B a few at a time, summed in a local tile while the old
    // columns low..j they are made from stay in place; each old column read
    // then serves all of them.
    alignas(64) double acc[product_columns][product_rows];
    for (int i0 = r0; i0 <= r1; i0 += product_rows) {
        const int len = std::min(product_rows, r1 - i0 + 1);
        // Columns from the last to low: column j is rebuilt from columns
        // low..j, which must still hold the transformations.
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
            if (full)
                product_full_tile(acc, Bt, A, i0, j0, low, kfull);
            else
                for (int k = low; k <= kfull; ++k)
                    product_step(acc, Bt[k] + i0, A[k] + j0, 0, len, cnt);
            const int kmax = std::min(j1, igh);
            for (int k = kfull + 1; k <= kmax; ++k)
                product_step(acc, Bt[k] + i0, A[k] + j0, k - j0, len, cnt);
            for (int c = 0; c < cnt; ++c) {
                double* __restrict out = Bt[j0 + c] + i0;
                for (int i = 0; i < len; ++i)
                    out[i] = acc[c][i];
            }
        }
    }
}

// Q[j] = Q[j] + P[k] * X[k][j] for k = k0..k0+K-1 in turn, on the columns
// j = j0..j1: strips of product_rows of B's rows, P the old columns of B and
// Q the sums, each row of them contiguous. The K rows of P stay in registers
// while the rows of X and of Q stream past.
template <int K>
inline __attribute__((always_inline)) void strip_step(const double* __restrict P,
                                                      double* __restrict Q, Matrix A, int low,
                                                      int k0, int j0, int j1)
{
    constexpr int W = product_rows;
    constexpr int V = W / 4;
    static_assert(W % 4 == 0, "whole vectors of four");
    v4d p[K][V];
    const double* x[K];
    for (int t = 0; t < K; ++t) {
        x[t] = A[k0 + t];
        for (int v = 0; v < V; ++v)
            p[t][v] = *reinterpret_cast<const v4du*>(P + (k0 + t - low) * W + 4 * v);
    }
    for (int j = j0; j <= j1; ++j) {
        double* __restrict q = Q + static_cast<std::size_t>(j - low) * W;
        v4d sum[V];
        for (int v = 0; v < V; ++v)
            sum[v] = *reinterpret_cast<const v4du*>(q + 4 * v);
        for (int t = 0; t < K; ++t) {
            const double akj = x[t][j];
            const v4d a = {akj, akj, akj, akj};
            for (int v = 0; v < V; ++v)
                sum[v] = sum[v] + p[t][v] * a;
        }
        for (int v = 0; v < V; ++v)
            *reinterpret_cast<v4du*>(q + 4 * v) = sum[v];
    }
}

KORVANE_VECTOR_CLONES
void cloned_multiply_by_vectors(int n, Matrix A, int low, int igh, Matrix Bt, int r0, int r1,
                                double* strips)
{
    // Rows of B are independent: a strip of product_rows of them at a time.
    // Its old columns low..igh are copied out side by side (P), and every
    // new column is summed in Q, row k of X adding its term to all of them
    // at once; so each element of X is read once a strip, along its row.
    constexpr int W = product_rows;
    constexpr int K = product_terms;
    double* const P = strips;
    double* const Q = strips + static_cast<std::size_t>(igh - low + 1) * W;
    for (int i0 = r0; i0 <= r1; i0 += W) {
        const int len = std::min(W, r1 - i0 + 1);
        for (int k = low; k <= igh; ++k)
            for (int i = 0; i < W; ++i)
                P[(k - low) * W + i] = i < len ? Bt[k][i0 + i] : 0.0;
        std::fill(Q, Q + static_cast<std::size_t>(n - low) * W, 0.0);
        // Each sum runs over its k upwards, as it must for the bits: column
        // j takes the terms k = low..min(j, igh) in turn.
        int k = low;
        for (; k + K - 1 <= igh; k += K) {
            // Columns k..k+K-2 take only the terms up to their own j.
            for (int j = k; j < k + K - 1; ++j)
                for (int t = k; t <= j; ++t)
                    for (int i = 0; i < W; ++i)
                        Q[(j - low) * W + i] =
                            Q[(j - low) * W + i] + P[(t - low) * W + i] * A[t][j];
            strip_step<K>(P, Q, A, low, k, k + K - 1, n - 1);
        }
        for (; k <= igh; ++k)
            strip_step<1>(P, Q, A, low, k, k, n - 1);
        for (int j = low; j < n; ++j)
            for (int i = 0; i < len; ++i)
                Bt[j][i0 + i] = Q[(j - low) * W + i];
    }
}

} // namespace

// The versions for each vector unit are called only from this file: a call
// from another file to a function with clones is not resolved alike by every
// compiler (clang 14 resolves it to nothing).

void reflect_rows(Matrix A, const Reflector* R, int count, int j0, int j1)
{
    cloned_reflect_rows(A, R, count, j0, j1);
}

void reflect_transposed(Matrix Bt, const Reflector* R, int count, int i0, int i1)
{
    cloned_reflect_transposed(Bt, R, count, i0, i1);
}

void rotate_transposed(Matrix Bt, const Rotation& G, int i0, int i1)
{
    cloned_rotate_transposed(Bt, G, i0, i1);
}

void reflect_columns(Matrix A, int first, int last, const Reflector* R, int count)
{
    cloned_reflect_columns(A, first, last, R, count);
}

void multiply_by_vectors(int n, Matrix A, int low, int igh, Matrix Bt, int r0, int r1,
                         double* strips)
{
    if (strips != nullptr)
        cloned_multiply_by_vectors(n, A, low, igh, Bt, r0, r1, strips);
    else
        cloned_multiply_in_place(n, A, low, igh, Bt, r0, r1);
}

std::size_t product_strip_doubles(int n, int low, int igh)
{
    return static_cast<std::size_t>((igh - low + 1) + (n - low)) * tuning::product_rows;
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

} // namespace korvane
