// The console program's side of Korvane: the run, the matrix file reader, the
// results file writer, and the allocation of the arrays they share.
//
// Both files are opened by bare name, so they live in the current working
// folder. Every message goes to standard output.
#ifndef KORVANE_FILES_H
#define KORVANE_FILES_H

#include "korvane_eigen.h"

#include <cstddef>
#include <iostream>
#include <limits>
#include <locale>
#include <new>
#include <type_traits>

// The whole dialogue and run; returns 0 on every path.
int korvane_run();

// Read KorvaneIn.txt: the order n (at least 2), then the n x n entries in row
// order. On success *A is a new Matrix owned by the caller. On failure one
// message has been printed, the file is closed, nothing stays allocated and
// *n and *A are unchanged.
bool read_matrix_file(int* n, Matrix* A);

// Write KorvaneRes.txt (replacing any earlier file): the eigenvalues and, when
// with_vectors is true, the eigenvector matrix B row by row. B is read only
// when with_vectors is true. False, after a message, when the file cannot be
// opened.
bool write_results_file(int n, const double* wr, const double* wi, Matrix B, bool with_vectors);

// Open one of the two files by bare name, with the number syntax of the
// classic locale: the files read and write a decimal point and no digit
// grouping whatever the user's locale says. When the open fails the user is
// told so with `message`.
template <typename FileStream>
bool open_file(FileStream& file, const char* name, const char* message)
{
    file.imbue(std::locale::classic());
    file.open(name);
    // A folder of that name opens for reading and fails only at the first
    // read, which would pass for a file without a valid order.
    if constexpr (std::is_base_of_v<std::istream, FileStream>) {
        file.peek();
    }
    if (!file.is_open() || file.bad()) {
        std::cout << message;
        return false;
    }
    return true;
}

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

// new_array, with the user told which array could not be had.
template <typename T>
T* new_named_array(int n, const char* name)
{
    T* array = new_array<T>(n);
    if (array == nullptr) {
        std::cout << "Allocation for " << name << " failed. \n";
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
inline Matrix new_named_matrix(int n, const char* name)
{
    Matrix M = new_named_array<double*>(n, name);
    if (M == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        M[i] = new_array<double>(n);
        if (M[i] == nullptr) {
            release_matrix(i, M);
            std::cout << "Allocation for columns of " << name << " failed.\n";
            return nullptr;
        }
    }
    return M;
}

#endif
