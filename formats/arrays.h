// The program's arrays: the solver's allocations (workspace.h), the user
// told by name which one could not be had.
#ifndef KORVANE_ARRAYS_H
#define KORVANE_ARRAYS_H

#include "korvane_solver.h"
#include "workspace.h"

#include <iostream>

using korvane::new_array;
using korvane::OwnedArray;
using korvane::OwnedMatrix;
using korvane::release_matrix;
using korvane::row_stride;

// The user told on `messages` that the array `name` could not be had.
inline void tell_allocation_failed(const char* name, std::ostream& messages)
{
    messages << "Allocation for " << name << " failed. \n";
}

// The user told on `messages` which array, or which part of a matrix, could
// not be had.
inline void tell_allocation_failed(const korvane::MissingArray& missing, std::ostream& messages)
{
    if (missing.rows) {
        messages << "Allocation for columns of " << missing.name << " failed.\n";
    } else {
        tell_allocation_failed(missing.name, messages);
    }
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

// korvane::new_matrix, with the user told on `messages` which part could
// not be had.
inline korvane::Matrix new_named_matrix(int n, const char* name, std::ostream& messages = std::cout)
{
    bool rows_missing = false;
    korvane::Matrix M = korvane::new_matrix(n, &rows_missing);
    if (M == nullptr) {
        tell_allocation_failed(korvane::MissingArray{name, rows_missing}, messages);
    }
    return M;
}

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
