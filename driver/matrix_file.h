// The matrix file KorvaneIn.txt, read by bare name from the current working
// folder, and the same format read from any source.
#ifndef KORVANE_MATRIX_FILE_H
#define KORVANE_MATRIX_FILE_H

#include "korvane_solver.h"

#include <iosfwd>
#include <streambuf>
#include <string>

using korvane::Matrix;

// Read KorvaneIn.txt: the order n (a whole number of at least 2, followed by
// whitespace or the end of the file), then the n x n entries in row order.
// On success *A is a new Matrix owned by the caller. On failure one message
// has been printed, the file is closed, nothing stays allocated and *n and
// *A are unchanged.
bool read_matrix_file(int* n, Matrix* A);

// How reading ended: the matrix, a source without a matrix (no valid order, an
// entry missing or not a number), or no memory for A.
enum class ReadOutcome { read, not_a_matrix, no_memory };

// The same from source, whose messages call it `name` and go to `messages`.
ReadOutcome read_matrix(std::streambuf& source, const char* name, std::ostream& messages, int* n, Matrix* A);

// The same layout as the command line reads it: the order may be 1, and
// anything but whitespace after the last entry is refused, since a wrong N
// would otherwise solve another matrix. On not_a_matrix *problem tells the
// line and the fault ("line 5: ..."); the allocation message of no_memory
// goes to `messages`.
ReadOutcome read_matrix_text(std::streambuf& source, std::ostream& messages, int* n, Matrix* A, std::string* problem);

#endif
