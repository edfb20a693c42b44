// Reference: the arithmetic that the substitutions for the right eigenvectors
// (reference_qr.cpp) and the left ones (reference_left.cpp) share.
#ifndef KORVANE_REFERENCE_SUBSTITUTION_H
#define KORVANE_REFERENCE_SUBSTITUTION_H

#include "reference.h"

namespace reference {

// (ar + i ai) / (br + i bi), scaled by |br| + |bi|.
void complex_divide(double ar, double ai, double br, double bi, double& cr, double& ci);

// ref times the first power of 0.01 that adds nothing to base: the stand-in
// for a zero divisor.
double small_multiple(double base, double ref);

// Whether t is so large that adding 1/t to it changes nothing.
bool too_large(double t);

// Rows i..en of column col divided by t; when t is infinite, an infinite
// entry becomes +-1 (the limit of its division) and the others +-0.
void divide_column(Matrix A, int i, int en, int col, double t);

// A row whose component overflowed is solved again with the part of the
// vector formed so far, and the sums made from it, times 2^-512.
constexpr int rescue = -512;

} // namespace reference

#endif
