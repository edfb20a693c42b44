// Matrix Market files, the exchange format of the public collections of test
// matrices: dense (array) or sparse (coordinate), read into the solver's A.
#ifndef KORVANE_MATRIX_MARKET_H
#define KORVANE_MATRIX_MARKET_H

#include "matrix_file.h"

#include <iosfwd>
#include <streambuf>
#include <string>

// Read a Matrix Market file from its first byte: the banner
// "%%MatrixMarket matrix FORMAT FIELD SYMMETRY" (FORMAT array or coordinate;
// FIELD real, integer or pattern, pattern only for coordinate; SYMMETRY
// general, symmetric or skew-symmetric, the qualifiers in any case), then,
// after any comment lines (% first) and blank lines, the size line "N N" or
// "N N ENTRIES", then the data:
//  - array: the entries column by column, any number to a line; for
//    symmetric only those on and below the diagonal, for skew-symmetric only
//    those below it (its diagonal is zero);
//  - coordinate: one entry to a line, "ROW COLUMN VALUE" (no value for
//    pattern, where every entry is 1), indices from 1. Entries met more
//    than once are summed, in the order of the file. In a symmetric file an
//    entry off the diagonal stands for itself and its mirror image, in a
//    skew-symmetric one for itself and its negated mirror image (there an
//    entry on the diagonal is refused). Every entry not given is zero.
// Comment lines and blank lines may come anywhere after the banner. Anything
// after the last entry but comments and blanks is refused.
//
// On success *n is the order (at least 1) and *A a new Matrix owned by the
// caller. On failure nothing stays allocated and *n and *A are unchanged: for
// not_a_matrix *problem says on which line what was expected ("line 5: ..."),
// for no_memory the allocation message has gone to `messages`, in the
// command line's form. A file that declares a large order but holds few
// entries costs memory only for the rows its entries reach, until it has
// been read to the end.
ReadOutcome read_matrix_market(std::streambuf& source, std::ostream& messages, int* n, OwnedMatrix* A,
                               std::string* problem);

// The same into any sink: array files by columns, each column only in the
// part its symmetry gives (the sink mirrors), coordinate files by entries,
// the mirror image of an entry off the diagonal added as an entry of its
// own; end() is called on success. A sink that tells a sum beyond the range
// of a double later tells it as sum_beyond_range does.
ReadOutcome read_matrix_market_into(std::streambuf& source, std::ostream& messages, MatrixSink& sink,
                               std::string* problem);

// The fault of an entry that brings a sum beyond the range of a double.
std::string sum_beyond_range(const EntryAt& at);

#endif
