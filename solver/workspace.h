// The arrays of a solve and the workspace that owns them.
//
// Every array is one non-throwing allocation of the array form of operator
// new, so that a caller is told which array could not be had rather than
// the solve ending in an exception; a Matrix is its row pointers into one
// block of all its rows, at the padded row_stride. Nothing here prints:
// what could not be had is reported as a MissingArray, and the caller tells
// the user in its own words.
#ifndef KORVANE_WORKSPACE_H
#define KORVANE_WORKSPACE_H

#include "korvane_solver.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

namespace korvane {

// n elements of T, or null when the allocation fails. A byte count beyond
// size_t fails like any other allocation rather than wrapping round.
template <typename T>
T* new_array(int n)
{
    if (n < 0 || static_cast<std::size_t>(n) > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
        return nullptr;
    }
    return new (std::nothrow) T[static_cast<std::size_t>(n)];
}

// Doubles from the start of one row of a Matrix to the next: n and one or
// two more, so that every row starts 16 bytes aligned and a walk down a
// column does not meet the same cache set at every row, as it would at a
// power-of-two distance.
inline std::size_t row_stride(int n)
{
    return (static_cast<std::size_t>(n) / 2 + 1) * 2;
}

// Release the rows of M, then its row pointers; null M is allowed.
inline void release_matrix(Matrix M)
{
    if (M == nullptr) {
        return;
    }
    delete[] M[0];
    delete[] M;
}

// An n x n Matrix, n at least 1: the row pointers first, then one block for
// all rows, which the row pointers point into. The block is address space
// until a row is filled, so a matrix that is never filled costs next to
// nothing. When a part cannot be had, whatever was allocated is released,
// *rows_missing tells which part (true: the block of rows, false: the row
// pointers) and the result is null.
inline Matrix new_matrix(int n, bool* rows_missing)
{
    Matrix M = new_array<double*>(n);
    *rows_missing = false;
    if (M == nullptr) {
        return nullptr;
    }
    const std::size_t stride = row_stride(n);
    const std::size_t most = std::numeric_limits<std::size_t>::max() / sizeof(double) / stride;
    double* rows = static_cast<std::size_t>(n) > most
                       ? nullptr
                       : new (std::nothrow) double[static_cast<std::size_t>(n) * stride];
    if (rows == nullptr) {
        delete[] M;
        *rows_missing = true;
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        M[i] = rows + static_cast<std::size_t>(i) * stride;
    }
    return M;
}

// The owners of the arrays above: each releases what it holds when it goes,
// or earlier at reset(). An empty owner holds null and releases nothing.
template <typename T>
using OwnedArray = std::unique_ptr<T[]>;

struct MatrixRelease {
    void operator()(Matrix M) const { release_matrix(M); }
};
using OwnedMatrix = std::unique_ptr<double*[], MatrixRelease>;

// The array that could not be had, by the name its user knows it by; for a
// Matrix, whether its block of rows (rows true) or its row pointers.
struct MissingArray {
    const char* name = nullptr;
    bool rows = false;
};

// The empty *owner given n elements (an n x n matrix), or, when they cannot
// be had, *missing told which and false.
template <typename T>
bool allocate_array(OwnedArray<T>* owner, int n, const char* name, MissingArray* missing)
{
    owner->reset(new_array<T>(n));
    if (owner->get() == nullptr) {
        *missing = MissingArray{name, false};
        return false;
    }
    return true;
}

inline bool allocate_array(OwnedMatrix* owner, int n, const char* name, MissingArray* missing)
{
    bool rows_missing = false;
    owner->reset(new_matrix(n, &rows_missing));
    if (owner->get() == nullptr) {
        *missing = MissingArray{name, rows_missing};
        return false;
    }
    return true;
}

// The name a MissingArray gives Workspace::pivots, the row interchanges of
// the reduction: the user is told "Allocation for trace failed.", the name
// the program's messages give that array. Every other array goes by its
// own name.
constexpr const char* pivots_shown_as = "trace";

// The arrays of one solve of order n: A, the matrix as given (filled by the
// caller, which may have had it allocated before the rest); scale, pivots
// (shown as pivots_shown_as), wi and wr, each of n entries, and B
// (n x n), the right vectors; and for the left vectors and condition
// numbers Y (n x n), the left vectors' workspace W (n x n) and work (2n),
// condition and error_bound. An array not allocated is null. The workspace
// releases what it holds when it goes: Y, W, work, condition and
// error_bound first, then A, B, scale, pivots, wi and wr.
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
    OwnedMatrix W;
    OwnedArray<double> work;
    OwnedArray<double> condition;
    OwnedArray<double> error_bound;
};

// Beside w->A, which it holds already, allocate scale, pivots, B (when
// `right` is true), wi and wr, in this order, then, when `left` is true, Y,
// W, work, condition and error_bound; fill wr and wi with NaN. n is at
// least 1. When an array cannot be had, *missing tells which, A and the
// arrays before it are released (in the order above, except that a failure
// of wr releases wi before scale and pivots) and the result is false.
bool allocate_workspace(int n, bool right, bool left, Workspace* w, MissingArray* missing);

} // namespace korvane

#endif
