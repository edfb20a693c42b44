// The results file KorvaneRes.txt, written by bare name to the current
// working folder.
#ifndef KORVANE_RESULTS_FILE_H
#define KORVANE_RESULTS_FILE_H

#include "korvane_solver.h"

using korvane::Matrix;

// Write KorvaneRes.txt (replacing any earlier file): the eigenvalues and, when
// with_vectors is true, the eigenvector matrix B row by row. B is read only
// when with_vectors is true. False, after a message, when the file cannot be
// opened.
bool write_results_file(int n, const double* wr, const double* wi, Matrix B, bool with_vectors);

#endif
