// What the two balancings share: the exchanges and the loop of sweeps, and
// the factor that evens a row and a column.
#ifndef KORVANE_BALANCE_SWEEP_H
#define KORVANE_BALANCE_SWEEP_H

#include "korvane_solver.h"

namespace korvane {

// One sweep of a balancing's scaling over the middle block k..l; returns
// whether it scaled any index.
using Sweep = bool (*)(int n, Matrix A, double* scale, int k, int l);

// The exchanges of balance, which isolate eigenvalues at the ends of A and
// leave the middle block in *low..*igh, then sweeps of the scaling, from
// factors 1, until one scales nothing. Both balancings run through it.
void balance_with(int n, Matrix A, int* low, int* igh, double* scale, Sweep sweep);

// The power of two f that brings c near r: afterwards c (scaled by f*f on the
// way) satisfies r/2 <= c < 2r, so f is the power of two nearest to
// sqrt(r/c) on a logarithmic scale. Returns false when no such f stays finite
// together with c and 1/f.
bool find_factor(double& c, double r, double& f);

} // namespace korvane

#endif
