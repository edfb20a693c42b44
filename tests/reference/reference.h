// The reference: every solver stage in its straightforward scalar form, one
// loop after another as a textbook writes them, with none of the blocking,
// tiling, deferring or vector code of the stages in solver/.
//
// Each function takes the arguments of the stage of the same name and must
// leave the same bits in every output; test_reference.cpp holds the fast
// stages to that. The reference is the readable statement of what the fast
// stages compute; it is not built into the library.
#ifndef KORVANE_REFERENCE_H
#define KORVANE_REFERENCE_H

#include "korvane_solver.h"

namespace reference {

using korvane::Matrix;

void scale_into_range(int n, Matrix A, bool lossless, int* e);
void unscale_eigenvalues(int n, double* wr, double* wi, int e);
void balance(int n, Matrix A, int* low, int* igh, double* scale);
void balance_careful(int n, Matrix A, int* low, int* igh, double* scale);
// No exchange and no scaling: the whole matrix is the middle block.
void balance_none(int n, int* low, int* igh, double* scale);
void reduce_to_hessenberg(int n, Matrix A, int low, int igh, int* pivots);
void accumulate_transforms(int n, Matrix A, int low, int igh, const int* pivots, Matrix B);
// budget: double steps in all; below 0, 30 n.
void hessenberg_qr(int n, Matrix A, int low, int igh, Matrix B, double* wi, double* wr, int* ierr,
                   int budget = -1);
void fit_vectors_to_range(int n, Matrix B, int low, int igh, const double* scale,
                          const double* wi);
void balance_back_transform(int n, Matrix B, int low, int igh, const double* scale);
void normalize_vectors(int n, Matrix B, const double* wi);
void schur_left_vectors(int n, Matrix T, Matrix W, const double* wi, const double* wr,
                        double* work);
void transform_left_vectors(int n, Matrix Zt, int low, int igh, int* pivots, Matrix Y);
void left_balance_back_transform(int n, Matrix Y, int low, int igh, const double* scale,
                                 const double* wi, double* work);
void frobenius_norm(int n, Matrix A, double* norm);
void condition_numbers(int n, Matrix B, Matrix Y, const double* wi, double anorm, double* cond,
                       double* bound);

// The stages in the order of korvane::solve_eigen, with the balancing chosen.
void solve_eigen(int n, Matrix A, Matrix B, double* scale, int* pivots, double* wr, double* wi,
                 bool vectors, int* ierr,
                 korvane::Balancing balancing = korvane::Balancing::classic);

} // namespace reference

#endif
