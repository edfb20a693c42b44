// The program's arrays: each a separate non-throwing allocation, the user
// told by name which one could not be had.
#ifndef KORVANE_ARRAYS_H
#define KORVANE_ARRAYS_H

#include "korvane_solver.h"

#include <cstddef>
#include <iostream>
#include <limits>
#include <new>

using korvane::Matrix;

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

// new_array, with the user told on `messages` which array could not be had.
template <typename T>
T* new_named_array(int n, const char* name, std::ostream& messages = std::cout)
{
    T* array = new_array<T>(n);
    if (array == nullptr) {
        messages << "Allocation for " << name << " failed. \n";
    }
    return array;
}

// Release rows rows-1 down to 0 of M, then its row pointers. rows is n for a
// whole Matrix, fewer for one whose allocation stopped part way; null M is
// allowed.
inline void release_matrix(int rows, Matrix M)
{
    if (M == nullptr) {
        return;
    }
    while (rows > 0) {
        delete[] M[--rows];
    }
    delete[] M;
}

// An n x n Matrix: the row pointers first, then rows 0 to n-1. When a part
// cannot be had the user is told which, whatever was allocated is released
// and the result is null.
inline Matrix new_named_matrix(int n, const char* name, std::ostream& messages = std::cout)
{
    Matrix M = new_named_array<double*>(n, name, messages);
    if (M == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        M[i] = new_array<double>(n);
        if (M[i] == nullptr) {
            release_matrix(i, M);
            messages << "Allocation for columns of " << name << " failed.\n";
            return nullptr;
        }
    }
    return M;
}

#endif
