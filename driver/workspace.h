// The arrays a solve needs beside the matrix A, shared by the dialogue and
// the command line.
#ifndef KORVANE_WORKSPACE_H
#define KORVANE_WORKSPACE_H

#include "korvane_solver.h"

#include <iosfwd>

using korvane::Matrix;

// A as read, and the arrays allocated for the solve: scale, pivots (which the
// user knows as trace), B, wi and wr, each of n entries (B n x n).
struct Workspace {
    int n = 0;
    Matrix A = nullptr;
    double* scale = nullptr;
    int* pivots = nullptr;
    Matrix B = nullptr;
    double* wi = nullptr;
    double* wr = nullptr;
};

// Allocate scale, pivots, B, wi and wr for A of order n, in this order, and
// fill wr and wi with NaN. When an array cannot be had the user is told which
// on `messages`, A and the arrays before it are released and the result is
// false; otherwise *w owns A and the arrays.
bool allocate_workspace(int n, Matrix A, Workspace* w, std::ostream& messages);

// Release A, B, scale, pivots, wi and wr, in this order.
void release_workspace(const Workspace& w);

#endif
