// The results file KorvaneRes.txt, written by bare name to the current
// working folder.
#ifndef KORVANE_RESULTS_FILE_H
#define KORVANE_RESULTS_FILE_H

#include "korvane_solver.h"
#include "replace_file.h"

#include <iosfwd>

using korvane::Matrix;

// Write KorvaneRes.txt: the eigenvalues and, when with_vectors is true, the
// eigenvector matrix B row by row. B is read only when with_vectors is true.
// An earlier file is replaced only by a whole new one (see write_replacing),
// and never when it is KorvaneIn.txt under another name. False, after a
// message, when the file cannot be opened or cannot be written; an earlier
// file is then as it was.
bool write_results_file(int n, const double* wr, const double* wi, Matrix B, bool with_vectors);

// Whether the results were written; when not, the user is told on `messages`
// that the output file could not be opened, or could not be written.
bool report_write(WriteOutcome outcome, std::ostream& messages);

#endif
