// The orthogonal engine's Schur form: the stages that take an upper
// Hessenberg matrix H to its real Schur form T = Z^T H Z, and what they
// share. Internal: the library's stage is real_schur_form below.
//
// A SchurView is the matrix being brought to Schur form and the vectors that
// follow it: H (order n, row-major, row stride ldh) and Z (zrows rows of at
// least n columns, row stride ldz, or null). Every orthogonal similarity Q
// applied to rows and columns lo..hi of H is applied to columns lo..hi of Z
// (Z <- Z Q). With full true the whole T is wanted: a transformation reaches
// the rows of its indices up to column n-1 and their columns from row 0;
// with full false only the active block's own rows and columns take it,
// which leaves the eigenvalues with the very bits of the full run (nothing
// outside an active block feeds back into it).
#ifndef KORVANE_ORTHOGONAL_REAL_SCHUR_H
#define KORVANE_ORTHOGONAL_REAL_SCHUR_H

#include <cstddef>
#include <vector>

namespace korvane {

class WorkerPool;

struct SchurView {
    int n;
    double* H;
    std::ptrdiff_t ldh;
    double* Z;
    std::ptrdiff_t ldz;
    int zrows;
    bool full;
    // Room for the products that carry a window's factor out, kept from one
    // window to the next (they never nest); null: each takes its own.
    std::vector<double>* room = nullptr;

    double& h(int i, int j) const { return H[i * ldh + j]; }
    // The columns a row operation on the active block lo..hi reaches, and
    // the first row a column operation reaches.
    int right(int hi) const { return full ? n - 1 : hi; }
    int top(int lo) const { return full ? 0 : lo; }
};

// real_schur_form of korvane_solver.h (its contract there) on the threads
// of a pool; every pool size gives the same bits. budget: iterations in all,
// below 0 the 30 n of the contract (the tests take less, to see a failure).
void real_schur_form(int n, double* H, std::ptrdiff_t ldh, double* Z, std::ptrdiff_t ldz, bool want_t,
                     double* wr, double* wi, int* ierr, WorkerPool& pool, int budget = -1);

// The steps of the iteration, each in a file of its own.

// The Schur form of rows and columns lo..hi of the view, which is upper
// Hessenberg there with a zero (or negligible) subdiagonal element at lo and
// at hi+1: the loop of real_schur.cpp. iterations is the budget, spent as
// it goes. Returns -1, or the index of the eigenvalue it sought when the
// budget ran out.
int schur_block(const SchurView& v, int lo, int hi, int& iterations, WorkerPool& pool);

// The double-shift iteration on rows and columns lo..hi, for small blocks
// and deflation windows; the same return and budget.
int small_schur(const SchurView& v, int lo, int hi, int& iterations);

// One multishift sweep on the active block lo..hi: the pairs of shifts
// (sr, si)[0..count-1], count even, a complex pair on neighbouring places,
// chased as small bulges in a chain through windows.
void bulge_sweep(const SchurView& v, int lo, int hi, const double* sr, const double* si, int count,
                 WorkerPool& pool);

// The first column of (H - s1)(H - s2) at rows m..m+2 into x, scaled, for
// the shifts s1 = sr1 + i si1 and s2 = sr2 + i si2, both real or a complex
// pair: what starts a double step at row m.
void double_shift_column(const SchurView& v, int m, double sr1, double si1, double sr2, double si2, double* x);

// The reflection (order len, 2 or 3) that moves a bulge on from row k: made
// from column k-1 of H at rows k..k+len-1, which it leaves beta, 0, 0.
// x gets beta and the vector's entries; returns tau.
double bulge_reflection(const SchurView& v, int k, int len, double* x);

// Aggressive early deflation on the trailing window of order nw of the
// active block lo..hi. Returns the number of eigenvalues deflated at the
// bottom; sr, si (room for nw) get the window's undeflated eigenvalues, for
// shifts, and *shifts their count.
int early_deflation(const SchurView& v, int lo, int hi, int nw, double* sr, double* si, int* shifts,
                    WorkerPool& pool);

// The block [a b; c d] into standard form in place, and the rotation that
// makes it: G = [cs -sn; sn cs], the new block G^T M G.
void standard_form(double& a, double& b, double& c, double& d, double& cs, double& sn);

// The 2 x 2 block at rows and columns j, j+1 into standard form, the
// rotation applied to the rest of the view as a similarity within the
// active block lo..hi.
void standardize_block(const SchurView& v, int j, int lo, int hi);

// The eigenvalues of the diagonal blocks of a quasi-triangular view in rows
// first..last (a block boundary each), into wr, wi at the same places: a
// 2 x 2 block in standard form gives h(j,j) +- i sqrt|h(j,j+1)| sqrt|h(j+1,j)|.
void block_eigenvalues(const SchurView& v, int first, int last, double* wr, double* wi);

// Whether the subdiagonal element H(k, k-1) is negligible beside its
// neighbours.
bool negligible_subdiagonal(const SchurView& v, int k);

// Exchange the adjacent diagonal blocks of orders n1 and n2 (1 or 2) at
// rows and columns j..j+n1+n2-1 of a quasi-triangular T held in a full view,
// by an orthogonal similarity applied to all of T and Z; 2 x 2 blocks come
// out in standard form. Returns false, with T and Z untouched, when the
// exchange would perturb T by more than a few units of roundoff (the
// blocks' eigenvalues too close to part).
bool swap_blocks(const SchurView& t, int j, int n1, int n2);

// Q of order m = k2-k1+1 (row-major, row stride ldq), a similarity already
// applied to rows and columns k1..k2 of H within them, applied to the rest
// of the view: rows k1..k2 right of k2 (Q^T from the left), columns k1..k2
// above k1 from the block's top row (Q from the right), and columns k1..k2
// of Z.
void apply_outside(const SchurView& v, int k1, int k2, int lo, int hi, const double* Q, std::ptrdiff_t ldq,
                   WorkerPool& pool);

} // namespace korvane

#endif
