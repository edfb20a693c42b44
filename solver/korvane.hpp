// The Korvane eigensolver for callers that keep their matrix in standard
// containers.
//
// One call copies the matrix into arrays it owns, runs the solver stages in
// the same order as the korvane program and hands back what they produced, so
// the numbers are the program's, bit for bit. Nothing is printed; errors are
// exceptions, the solver's own outcome is ierr.
#ifndef KORVANE_HPP
#define KORVANE_HPP

#include <vector>

#include "korvane_version.h"

namespace korvane {

// The eigenvalues and, when wanted and the iteration ended normally, the unit
// eigenvectors of an n x n matrix.
//
// Eigenvalue j is wr[j] + i*wi[j]; a real one has wi[j] exactly 0. A complex
// conjugate pair takes two neighbouring places j, j+1 with wi[j] > 0 and
// wi[j+1] = -wi[j]. The eigenvalues are not sorted.
//
// ierr is -1 on a normal end. A positive k means the QR iteration gave up on
// the eigenvalue at index k-1: the places it had not reached are NaN, the
// others hold computed eigenvalues, and there are no eigenvectors.
//
// The eigenvectors are the columns of an n x n matrix, held row by row in
// vectors: column j belongs to eigenvalue j. For a complex pair at j, j+1,
// columns j and j+1 hold the real and the imaginary parts of the eigenvector
// of wr[j] + i*wi[j], and its conjugate belongs to eigenvalue j+1. Every
// eigenvector has unit Euclidean length; its sign, or phase, is arbitrary.
struct Eigensystem {
    int n = 0;
    int ierr = 0;
    std::vector<double> wr;
    std::vector<double> wi;
    // n * n entries, or none when eigenvectors were not asked for or ierr is
    // not -1.
    std::vector<double> vectors;

    bool converged() const { return ierr == -1; }
    bool has_vectors() const { return !vectors.empty(); }

    // Row i, column j of the eigenvector matrix. Throws std::out_of_range when
    // there are no eigenvectors or i or j is outside 0..n-1.
    double v(int i, int j) const;
};

// Solves the n x n matrix whose entries a holds row by row (a[i*n + j] is row
// i, column j); the matrix is read, never changed. With want_vectors false
// only the eigenvalues are returned.
//
// Throws std::invalid_argument when n is less than 2, a is null, or an entry
// is infinite or NaN (the program's input file cannot hold such values
// either). std::bad_alloc propagates, and is thrown for an n whose n * n
// entries no std::vector can hold.
Eigensystem solve(int n, const double* a, bool want_vectors);

// As above; also throws std::invalid_argument when a does not hold exactly
// n * n entries.
Eigensystem solve(int n, const std::vector<double>& a, bool want_vectors);

// The matrix as its rows; n is their number, which must fit in an int, and
// every row must hold n entries (std::invalid_argument otherwise, as for the
// errors above).
Eigensystem solve(const std::vector<std::vector<double>>& rows, bool want_vectors);

} // namespace korvane

#endif
