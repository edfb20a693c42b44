// The two forms in which results are written: the layout of KorvaneRes.txt,
// for a person, and JSON, for a program.
#ifndef KORVANE_RESULTS_FORMAT_H
#define KORVANE_RESULTS_FORMAT_H

#include "korvane_solver.h"
#include "number_text.h"

#include <string>

// What one solve produced. B holds the unit eigenvectors by columns, in the
// solver's layout (a complex pair j, j+1 as real and imaginary parts), or is
// null when there are none to write. condition and error_bound hold each
// eigenvalue's condition number and error bound, or are null when there are
// none to write; Y likewise holds the left eigenvectors in the layout of B.
struct Results {
    int n;
    int ierr;
    const double* wr;
    const double* wi;
    korvane::Matrix B;
    const double* condition = nullptr;
    const double* error_bound = nullptr;
    korvane::Matrix Y = nullptr;
};

// The eigenvalues one per line as "re + imi " (with condition numbers: under
// their own heading, each line followed by two blanks, the condition number,
// three blanks and the error bound), then, when B is not null, the
// eigenvector matrix row by row, each number followed by three blanks.
void write_results_text(NumberWriter& out, const Results& r);

// The fingerprint of every array the results hold (korvane_fingerprint.hpp).
std::string results_fingerprint(const Results& r);

// One object: n, ierr, the fingerprint, the eigenvalues as [re, im] pairs, when there are
// condition numbers the arrays condition and error_bound, and, when B is not
// null, each eigenvector as its n complex components, the second vector of a
// pair written out as the conjugate of the first; the left vectors, when Y is
// not null, likewise. A value that is not a
// finite number, such as an eigenvalue the QR stage did not reach or the
// infinite condition number of a defective one, is null.
void write_results_json(NumberWriter& out, const Results& r);

#endif
