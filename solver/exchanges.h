// The row and column exchanges of the stages: the balancing's isolation and
// back-transformation, the elimination reduction and the left vectors'
// factorisation.
#ifndef KORVANE_EXCHANGES_H
#define KORVANE_EXCHANGES_H

#include "korvane_solver.h"

namespace korvane {

// Exchanges rows i and k of M in columns from..to, and columns i and k in
// rows from..to. Exact, so no order matters.
inline void swap_rows(Matrix M, int i, int k, int from, int to)
{
    double* const mi = M[i];
    double* const mk = M[k];
    for (int j = from; j <= to; ++j) {
        const double s = mi[j];
        mi[j] = mk[j];
        mk[j] = s;
    }
}

inline void swap_columns(Matrix M, int i, int k, int from, int to)
{
    for (int j = from; j <= to; ++j) {
        const double s = M[j][i];
        M[j][i] = M[j][k];
        M[j][k] = s;
    }
}

} // namespace korvane

#endif
