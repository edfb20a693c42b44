// Internal routines of hessenberg_qr, declared for their tests.
#ifndef KORVANE_QR_INTERNAL_H
#define KORVANE_QR_INTERNAL_H

#include "korvane_eigen.h"

// (ar + i ai) / (br + i bi), the real part stored into M[row][col_re] and the
// imaginary part into M[row][col_im]. The divisor must not be 0.
void complex_divide(double ar, double ai, double br, double bi, Matrix M, int row, int col_re,
                    int col_im);

// hessenberg_qr with a budget of itn double steps in place of 30 n.
void hessenberg_qr_budget(int n, Matrix A, int low, int igh, Matrix B, double* wi, double* wr,
                         int* ierr, int itn);

#endif
