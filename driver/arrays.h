// The program's arrays: each a non-throwing allocation (a matrix's rows one
// of them), the user told by name which one could not be had, and the
// owners that release them.
#ifndef KORVANE_ARRAYS_H
#define KORVANE_ARRAYS_H

#include "korvane_solver.h"

#include <cstddef>
#include <iostream>
#include <limits>
#include <memory>
#include <new>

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

// The user told on `messages` that the array `name` could not be had.
inline void tell_allocation_failed(const char* name, std::ostream& messages)
{
    messages << "Allocation for " << name << " failed. \n";
}

// new_array, with the user told on `messages` which array could not be had.
template <typename T>
T* new_named_array(int n, const char* name, std::ostream& messages = std::cout)
{
    T* array = new_array<T>(n);
    if (array == nullptr) {
        tell_allocation_failed(name, messages);
    }
    return array;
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
inline void release_matrix(korvane::Matrix M)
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
// nothing. When a part cannot be had the user is told which on `messages`,
// whatever was allocated is released and the result is null.
inline korvane::Matrix new_named_matrix(int n, const char* name, std::ostream& messages = std::cout)
{
    korvane::Matrix M = new_named_array<double*>(n, name, messages);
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
        messages << "Allocation for columns of " << name << " failed.\n";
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
    void operator()(korvane::Matrix M) const { release_matrix(M); }
};
using OwnedMatrix = std::unique_ptr<double*[], MatrixRelease>;

// The empty *owner given n elements (an n x n matrix), or, when they cannot
// be had, the user told which on `messages` and false.
template <typename T>
bool allocate_named(OwnedArray<T>* owner, int n, const char* name, std::ostream& messages)
{
    owner->reset(new_named_array<T>(n, name, messages));
    return owner->get() != nullptr;
}

inline bool allocate_named(OwnedMatrix* owner, int n, const char* name, std::ostream& messages)
{
    owner->reset(new_named_matrix(n, name, messages));
    return owner->get() != nullptr;
}

// M becomes its transpose: for the formats that hold a matrix column by
// column, read into the rows (where each column is one piece of memory) and
// turned round once whole.
inline void transpose_in_place(int n, korvane::Matrix M)
{
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const double upper = M[i][j];
            M[i][j] = M[j][i];
            M[j][i] = upper;
        }
    }
}

#endif
