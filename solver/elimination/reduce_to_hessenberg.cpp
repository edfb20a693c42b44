// reduce_to_hessenberg: stabilised elementary similarity reduction of the
// middle block to upper Hessenberg form.
//
// Reads   n, A as balance leaves it (upper triangular outside low..igh), low
//         and igh.
// Leaves  A upper Hessenberg, except that A[i][m-1] for step m and
//         m+1 <= i <= igh holds the multiplier with which row i was
//         eliminated (0 where the entry was 0 already or the step was
//         skipped). pivots[m], m = low+1..igh-1, is the row interchanged with
//         row m at step m (m itself when none); no other entry is written.
// Relies  on 0 <= low <= igh <= n-1.
#include <algorithm>
#include <cmath>

#include "korvane_progress.h"
#include "korvane_solver.h"
#include "exchanges.h"
#include "stage_internal.h"
#include "tuning.h"
#include "kernels/vector_clones.h"
#include "thread/worker_pool.h"

namespace korvane {

namespace {

// Exchange rows i and m from column m-1 on, then columns i and m in rows
// 0..igh: a similarity, so the eigenvalues stay.
void interchange(int n, Matrix A, int igh, int m, int i)
{
    swap_rows(A, i, m, m - 1, n - 1);
    swap_columns(A, i, m, 0, igh);
}

// Step m in its plain order: each row gets its row operation and then the
// inverse column operation before the next row is taken. Taken only when a
// multiplier underflows to zero, which the fast order below cannot tell from
// a row that needs no elimination.
void eliminate_in_order(int n, Matrix A, int igh, int m, double x)
{
    for (int i = m + 1; i <= igh; ++i) {
        double y = A[i][m - 1];
        if (y == 0.0)
            continue;
        y = y / x;
        A[i][m - 1] = y;
        for (int j = m; j < n; ++j)
            A[i][j] = A[i][j] - y * A[m][j];
        for (int j = 0; j <= igh; ++j)
            A[j][m] = A[j][m] + y * A[j][i];
    }
}

// Row operation of row j with multiplier y, right of column m: row m there
// is not changed by the step.
KORVANE_VECTOR_CLONES
void row_operation(int n, Matrix A, int m, int j, double y)
{
    double* __restrict a = A[j];
    const double* __restrict b = A[m];
    for (int k = m + 1; k < n; ++k)
        a[k] = a[k] - y * b[k];
}

// Multipliers per pass over the rows (tuning.h): with all of them in one
// chunk, each row is read once per step.
constexpr int max_chunk = tuning::reduction_chunk;

// Rows whose chains of column operations run side by side (tuning.h).
constexpr int chain_rows = tuning::reduction_chain_rows;

// The column operations of rows[0..chain_rows-1], for the multipliers
// y[i0..i1] (local indices of the chunk): acc + y_i A[j][i], in ascending i,
// rows with no elimination skipped. Without a zero among the chunk's
// multipliers (dense), the test is left out of the loop.
template <bool dense>
inline void column_chain_rows(double* const* rows, double* acc, const double* y, int c0, int i0,
                              int i1)
{
    double a[chain_rows];
    const double* r[chain_rows];
    for (int k = 0; k < chain_rows; ++k) {
        a[k] = acc[k];
        r[k] = rows[k] + c0;
    }
    for (int i = i0; i <= i1; ++i) {
        const double yi = y[i];
        if (!dense && yi == 0.0)
            continue;
        for (int k = 0; k < chain_rows; ++k)
            a[k] = a[k] + yi * r[k][i];
    }
    for (int k = 0; k < chain_rows; ++k)
        acc[k] = a[k];
}

inline double column_chain1(const double* row, double acc, const double* y, int c0, int i0, int i1)
{
    row += c0;
    for (int i = i0; i <= i1; ++i)
        if (y[i] != 0.0)
            acc = acc + y[i] * row[i];
    return acc;
}

// One chunk of the multipliers of step m: rows c0..c0+len-1 with their
// multipliers y[0..len-1], and A[m][m] as the column operations up to each
// of them leave it.
struct Chunk {
    int m, c0, len;
    const double* y;
    double amm_before;     // before the chunk
    const double* amm_at;  // after the column operations up to c0+t
    bool dense;            // no zero among y[0..len-1]
};

// The chains of rows[0..chain_rows-1] over y[i0..i1].
inline void column_chains_of(const Chunk& c, double* const* rows, double* acc, int i0, int i1)
{
    if (c.dense)
        column_chain_rows<true>(rows, acc, c.y, c.c0, i0, i1);
    else
        column_chain_rows<false>(rows, acc, c.y, c.c0, i0, i1);
}

// Rows j0..j1 whose row operation is not in this chunk: the whole chunk of
// column operations, chain_rows rows at a time.
void column_chains(Matrix A, const Chunk& c, int j0, int j1)
{
    const int m = c.m;
    int j = j0;
    for (; j + chain_rows - 1 <= j1; j += chain_rows) {
        double* rows[chain_rows];
        double acc[chain_rows];
        for (int k = 0; k < chain_rows; ++k) {
            rows[k] = A[j + k];
            acc[k] = A[j + k][m];
        }
        column_chains_of(c, rows, acc, 0, c.len - 1);
        for (int k = 0; k < chain_rows; ++k)
            A[j + k][m] = acc[k];
    }
    for (; j <= j1; ++j)
        A[j][m] = column_chain1(A[j], A[j][m], c.y, c.c0, 0, c.len - 1);
}

// The chunk's work on rows j0..j1 (row m aside, whose chain is the amm
// above). Every row's work touches that row alone and reads row m only
// right of column m, which the step does not change: rows are independent,
// and any split of them gives the same bits.
void chunk_rows(int n, Matrix A, const Chunk& c, int j0, int j1)
{
    const int m = c.m, c0 = c.c0, len = c.len;
    const double* y = c.y;
    // Rows whose row operation lies before or after this chunk.
    auto chains = [&](int a, int b) {
        a = std::max(a, j0);
        b = std::min(b, j1);
        if (a <= b)
            column_chains(A, c, a, b);
    };
    chains(0, m - 1);
    chains(m + 1, c0 - 1);
    chains(c0 + len, j1);
    // Rows of the chunk, chain_rows at a time: the part before the first of
    // them and after the last is shared.
    const int g1 = std::min(j1, c0 + len - 1) - c0;
    for (int g = std::max(j0, c0) - c0; g <= g1; g += chain_rows) {
        const int cnt = std::min(chain_rows, g1 - g + 1);
        double* rows[chain_rows];
        double acc[chain_rows];
        for (int r = 0; r < chain_rows; ++r) {
            const int j = c0 + g + std::min(r, cnt - 1);
            rows[r] = A[j];
            acc[r] = A[j][m];
        }
        column_chains_of(c, rows, acc, 0, g - 1);
        for (int r = 0; r < cnt; ++r) {
            const int t = g + r;
            const int j = c0 + t;
            double a = column_chain1(rows[r], acc[r], y, c0, g, t - 1);
            if (y[t] != 0.0) {
                a = a - y[t] * (t == 0 ? c.amm_before : c.amm_at[t - 1]);
                row_operation(n, A, m, j, y[t]);
                a = a + y[t] * rows[r][j];
            }
            acc[r] = column_chain1(rows[r], a, y, c0, t + 1, g + cnt - 1);
        }
        column_chains_of(c, rows, acc, g + cnt, len - 1);
        for (int r = 0; r < cnt; ++r)
            rows[r][m] = acc[r];
    }
}

// The first row of part p of rows 0..igh when the work is cut into parts
// pieces of equal cost: every row has its chain of len column operations,
// and the rows of the chunk their row operation of n-m-1 elements too.
int chunk_part_start(const Chunk& c, int n, int igh, int p, int parts)
{
    const double row_op = n - c.m - 1;
    auto cost_before = [&](int j) {
        const int in_chunk = std::min(std::max(j - c.c0, 0), c.len);
        return static_cast<double>(j) * c.len + in_chunk * row_op;
    };
    const double target = cost_before(igh + 1) * p / parts;
    int lo = 0, hi = igh + 1;  // the first j with cost_before(j) >= target
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (cost_before(mid) < target)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Step m once every multiplier is known. Column operation i reads column i,
// which the row operations change, and row operation j reads A[m][m], which
// the column operations change. So each row j runs its own chain of column
// operations, with its row operation at the place of i = j, and row m's
// chain is followed to give A[m][m] as each row operation needs it. The
// multipliers are taken a chunk at a time into a local buffer; the rows of a
// chunk are shared out in parts among the pool's threads.
void eliminate_by_rows(int n, Matrix A, int igh, int m, int chunk, WorkerPool& pool)
{
    alignas(64) double y[max_chunk];
    double amm_at[max_chunk];  // A[m][m] after the column operations up to i
    double amm = A[m][m];
    for (int c0 = m + 1; c0 <= igh; c0 += chunk) {
        const int len = std::min(chunk, igh - c0 + 1);
        for (int t = 0; t < len; ++t)
            y[t] = A[c0 + t][m - 1];
        const double amm_before = amm;
        bool dense = true;
        for (int t = 0; t < len; ++t) {
            dense = dense && y[t] != 0.0;
            if (y[t] != 0.0)
                amm = amm + y[t] * A[m][c0 + t];
            amm_at[t] = amm;
        }
        const Chunk c{m, c0, len, y, amm_before, amm_at, dense};
        const double flops = 2.0 * len * (igh + 1) + 2.0 * len * (n - m - 1);
        const int parts = pool.parts_for(flops);
        pool.run(parts, [&](int p) {
            const int j0 = chunk_part_start(c, n, igh, p, parts);
            const int j1 = chunk_part_start(c, n, igh, p + 1, parts) - 1;
            if (j0 <= j1)
                chunk_rows(n, A, c, j0, j1);
        });
    }
    A[m][m] = amm;
}

} // namespace

void reduce_to_hessenberg_tuned(int n, Matrix A, int low, int igh, int* pivots,
                                const Tuning& tuning, WorkerPool& pool, const Progress* progress)
{
    const int chunk = clamped(tuning).reduction_chunk;
    for (int m = low + 1; m <= igh - 1; ++m) {
        // Cancelled: the steps left are skipped, recorded as no interchange.
        if (cancelled(progress)) { pivots[m] = m; continue; }
        // Pivot: the entry of largest magnitude in column m-1, rows m..igh;
        // the strict test keeps the lowest row among equals.
        double x = 0.0;
        int i = m;
        for (int j = m; j <= igh; ++j) {
            if (std::fabs(A[j][m - 1]) > std::fabs(x)) {
                x = A[j][m - 1];
                i = j;
            }
        }
        pivots[m] = i;
        if (i != m)
            interchange(n, A, igh, m, i);
        if (x == 0.0)
            continue;
        // The multipliers first: they do not change during the step.
        bool underflow = false;
        for (i = m + 1; i <= igh; ++i) {
            const double y = A[i][m - 1];
            if (y != 0.0 && y / x == 0.0)
                underflow = true;
        }
        if (underflow) {
            eliminate_in_order(n, A, igh, m, x);
            continue;
        }
        for (i = m + 1; i <= igh; ++i)
            if (A[i][m - 1] != 0.0)
                A[i][m - 1] = A[i][m - 1] / x;
        eliminate_by_rows(n, A, igh, m, chunk, pool);
    }
}

void reduce_to_hessenberg_tuned(int n, Matrix A, int low, int igh, int* pivots,
                                const Tuning& tuning)
{
    WorkerPool one(1);
    reduce_to_hessenberg_tuned(n, A, low, igh, pivots, tuning, one);
}

void reduce_to_hessenberg(int n, Matrix A, int low, int igh, int* pivots)
{
    reduce_to_hessenberg_tuned(n, A, low, igh, pivots, Tuning{});
}

} // namespace korvane
