// The program's arrays: the solver's allocations (workspace.h), the user
// told by name which one could not be had.
#ifndef KORVANE_ARRAYS_H
#define KORVANE_ARRAYS_H

#include "message_form.h"

#include "korvane_solver.h"
#include "workspace.h"

#include <iostream>
#include <string>

using korvane::new_array;
using korvane::OwnedArray;
using korvane::OwnedMatrix;
using korvane::release_matrix;
using korvane::row_stride;

// The user told on `messages`, in `form`, which array, or which part of a
// matrix, could not be had: "Allocation for scale failed. \n" in the
// dialogue, "korvane: Allocation for scale failed.\n" on the command line.
inline void tell_allocation_failed(const korvane::MissingArray& missing, const MessageForm& form,
                                   std::ostream& messages)
{
    const std::string what = std::string(missing.rows ? "Allocation for columns of " : "Allocation for ") +
                             missing.name + " failed.";
    if (form.is_command_line()) {
        messages << form.line(what);
    } else {
        // The dialogue's text of an array ends in a blank, that of a matrix's rows not.
        messages << what << (missing.rows ? "\n" : " \n");
    }
}

inline void tell_allocation_failed(const char* name, const MessageForm& form, std::ostream& messages)
{
    tell_allocation_failed(korvane::MissingArray{name, false}, form, messages);
}

// korvane::new_matrix, with the user told on standard output, in the
// dialogue's form, which part could not be had.
inline korvane::Matrix new_named_matrix(int n, const char* name)
{
    bool rows_missing = false;
    korvane::Matrix M = korvane::new_matrix(n, &rows_missing);
    if (M == nullptr) {
        tell_allocation_failed(korvane::MissingArray{name, rows_missing}, MessageForm::dialogue(), std::cout);
    }
    return M;
}

// The empty *owner (an OwnedArray or an OwnedMatrix) given n elements (an
// n x n matrix), or, when they cannot be had, the user told which on
// `messages` in `form` and false.
template <typename Owner>
bool allocate_named(Owner* owner, int n, const char* name, const MessageForm& form, std::ostream& messages)
{
    korvane::MissingArray missing;
    if (korvane::allocate_array(owner, n, name, &missing)) {
        return true;
    }
    tell_allocation_failed(missing, form, messages);
    return false;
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
