// The arrays of one solve, owned from their allocation until the workspace
// goes.
#ifndef KORVANE_WORKSPACE_H
#define KORVANE_WORKSPACE_H

#include "arrays.h"

#include <iosfwd>

// A as read; scale, pivots (which the user knows as trace), B, wi and wr,
// each of n entries (B n x n); and, when condition numbers are wanted, the
// left vectors Y (n x n), condition and error_bound. An array not allocated
// is null. The workspace releases what it holds when it goes: Y, condition
// and error_bound first, then A, B, scale, pivots, wi and wr.
struct Workspace {
    Workspace() = default;
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    int n = 0;
    OwnedMatrix A;
    OwnedArray<double> scale;
    OwnedArray<int> pivots;
    OwnedMatrix B;
    OwnedArray<double> wi;
    OwnedArray<double> wr;
    OwnedMatrix Y;
    OwnedArray<double> condition;
    OwnedArray<double> error_bound;
};

// Take A of order n into the empty *w and allocate scale, pivots, B, wi and
// wr, in this order, then, when `condition` is true, Y, condition and
// error_bound; fill wr and wi with NaN. When an array cannot be had the
// user is told which on `messages`, A and the arrays before it are released
// (in the order above, except that a failure of wr releases wi before scale
// and pivots) and the result is false.
bool allocate_workspace(int n, OwnedMatrix A, bool condition, Workspace* w, std::ostream& messages);

#endif
