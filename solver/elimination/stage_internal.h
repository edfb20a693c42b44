// Internal routines of the elimination engine's stages, declared for their
// tests.
#ifndef KORVANE_STAGE_INTERNAL_H
#define KORVANE_STAGE_INTERNAL_H

#include "korvane_solver.h"
#include "tuning.h"

namespace korvane {

// (ar + i ai) / (br + i bi), the real part stored into M[row][col_re] and the
// imaginary part into M[row][col_im]. The divisor must not be 0.
void complex_divide(double ar, double ai, double br, double bi, Matrix M, int row, int col_re,
                    int col_im);
// The same into re and im; the operands arrive by value, so re and im may be
// the very elements they were read from.
void complex_divide(double ar, double ai, double br, double bi, double& re, double& im);

class WorkerPool;

// How hessenberg_qr_with runs; hessenberg_qr runs with these defaults.
struct QrRun {
    // Double steps in all, shared by every eigenvalue; below 0, 30 n.
    int budget = -1;
    // false: the eigenvalues alone. B is neither read nor written (it may be
    // null) and A is left partly transformed; wr, wi and ierr are those of
    // the full run to the bit.
    bool vectors = true;
    Tuning tuning;
    // Told how many eigenvalues have been found; null for none.
    Progress* progress = nullptr;
    // The threads of the solve; none: the calling thread alone.
    WorkerPool* pool = nullptr;
    // Where keep_schur_form keeps the quasi-triangular form and the
    // accumulated transformations, transposed, on a normal end with vectors,
    // before the back-substitution overwrites them; null keeps nothing.
    Matrix keep_schur = nullptr;
    Matrix keep_transform = nullptr;
};

// The quasi-triangular form in A as the iteration leaves it into T (its
// upper triangle and the subdiagonal element of each complex pair, zero
// elsewhere), and the accumulated transformations Z, held transposed in Bt,
// into Zt = Z^T: what the left eigenvectors are made from.
void keep_schur_form(int n, Matrix A, const double* wi, Matrix Bt, Matrix T, Matrix Zt);

// schur_left_vectors with its substitution on the threads of a pool; every
// pool size gives the same bits.
void schur_left_vectors(int n, Matrix T, Matrix W, const double* wi, const double* wr,
                        double* work, WorkerPool& pool);

// hessenberg_qr run as `run` says; its arguments in hessenberg_qr's order,
// wi before wr.
void hessenberg_qr_with(int n, Matrix A, int low, int igh, Matrix B, double* wi, double* wr,
                        int* ierr, const QrRun& run);

// reduce_to_hessenberg with its chunk of multipliers taken from tuning;
// every chunk size gives the same bits.
void reduce_to_hessenberg_tuned(int n, Matrix A, int low, int igh, int* pivots,
                                const Tuning& tuning);

// The stages, and the whole solve, on the threads of a pool; every pool size
// gives the bits of one thread. settings.threads is not read: the pool holds
// the threads.
void solve_eigen(int n, Matrix A, Matrix B, double* scale, int* pivots, double* wr, double* wi,
                 bool vectors, int* ierr, const SolveSettings& settings, WorkerPool& pool);
// A progress whose cancel is set skips the steps left (korvane_progress.h).
void reduce_to_hessenberg_tuned(int n, Matrix A, int low, int igh, int* pivots,
                                const Tuning& tuning, WorkerPool& pool,
                                const Progress* progress = nullptr);

} // namespace korvane

#endif
