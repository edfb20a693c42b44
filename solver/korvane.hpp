// The Korvane eigensolver for callers that keep their matrix in standard
// containers.
//
// One call copies the matrix into arrays it owns, runs on them the solve
// plan that the korvane program runs (check, solve, condition numbers, phase,
// order) and hands back what it produced, so the numbers are the program's,
// bit for bit. Nothing is printed; errors are exceptions, the solver's own
// outcome is ierr.
#ifndef KORVANE_HPP
#define KORVANE_HPP

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "korvane_solver.h"
#include "korvane_version.h"

namespace korvane {

// What a solve computes, and how.
struct Options {
    // The unit right eigenvectors.
    bool want_vectors = false;
    // For each eigenvalue its condition number, error bound and unit left
    // eigenvector; costs O(n^3) more and two more n x n arrays, and computes
    // the right vectors too (vectors() holds them only with want_vectors as
    // well).
    bool want_condition = false;
    // Which balancing runs before the reduction (see korvane_solver.h).
    Balancing balancing = Balancing::classic;
    // The order of the eigenvalues, and with them of the vectors, condition
    // numbers and bounds (see sort_eigenvalues in korvane_solver.h); none,
    // the default, is the order of the QR iteration. Not applied after a
    // convergence failure, where ierr tells a place in that order.
    SortOrder sort = SortOrder::none;
    // program leaves each eigenvector's sign or phase as the solve gives it;
    // canonical makes its component of largest modulus (the first on a tie)
    // real and positive, for the right and the left vectors alike (see
    // canonical_phase in korvane_solver.h).
    Phase phase = Phase::program;
    // Threads for the solve, the calling thread among them: 0 (the default)
    // takes one per core the process may run on (available_cores()), 1 runs
    // on the calling thread alone; a count above the cores takes one per
    // core. Every count gives the same bits. Small matrices (see
    // SolveSettings::threads) always run on the calling thread. A negative
    // count throws std::invalid_argument.
    int threads = 0;
    // Where the solve records how far it has come, and where another thread
    // may ask it to stop (korvane_progress.h); null for neither.
    Progress* progress = nullptr;
};

// Thrown by solve (and hessenberg) when its progress record's cancel was set
// while it ran; the stages stop within milliseconds, the condition numbers
// only once done.
struct Cancelled : std::runtime_error {
    explicit Cancelled(const char* what = "korvane::solve: cancelled") : std::runtime_error(what) {}
};

// The eigenvalues and, when wanted and the iteration ended normally, the unit
// eigenvectors of an n x n matrix. It is made only by solve and read only
// through its accessors, so what it holds always belongs together.
//
// Eigenvalue j is wr()[j] + i*wi()[j]; a real one has wi()[j] exactly 0. A
// complex conjugate pair takes two neighbouring places j, j+1 with wi()[j] > 0
// and wi()[j+1] = -wi()[j]. The eigenvalues are in the order of the QR
// iteration unless Options::sort says otherwise.
//
// ierr() is the solver's error code (korvane_solver.h): -1 on a normal end,
// k in 1..n on a failure. The places a failure leaves unwritten are NaN here.
//
// The eigenvectors are the columns of an n x n matrix, held row by row in
// vectors(): column j belongs to eigenvalue j. For a complex pair at j, j+1,
// columns j and j+1 hold the real and the imaginary parts of the eigenvector
// of wr()[j] + i*wi()[j], and its conjugate belongs to eigenvalue j+1. Every
// eigenvector has unit Euclidean length; its sign, or phase, is arbitrary
// unless Options::phase is canonical.
class Eigensystem {
public:
    int n() const { return n_; }
    int ierr() const { return ierr_; }
    const std::vector<double>& wr() const { return wr_; }
    const std::vector<double>& wi() const { return wi_; }
    // n * n entries, or none when eigenvectors were not asked for or ierr is
    // not -1.
    const std::vector<double>& vectors() const { return vectors_; }

    bool converged() const { return ierr_ == -1; }
    bool has_vectors() const { return !vectors_.empty(); }

    // Row i, column j of the eigenvector matrix. Throws std::out_of_range when
    // there are no eigenvectors or i or j is outside 0..n-1.
    double v(int i, int j) const;

    // With Options::want_condition and a normal end: kappa_j = 1 / |y_j^H x_j|
    // for unit right and left eigenvectors x_j, y_j, the left ones computed
    // one by one from the Schur form (infinite where |y_j^H x_j| <= 2 n eps,
    // at the rounding level of the vectors, as for a defective eigenvalue:
    // see condition_numbers in korvane_solver.h), the first-order error bound
    // eps * |A|_F * kappa_j (eps = 2^-52), and the unit left eigenvectors in
    // the layout of vectors(), y_j^H A = lambda_j y_j^H. Empty otherwise.
    bool has_condition() const { return !condition_.empty(); }
    const std::vector<double>& condition() const { return condition_; }
    const std::vector<double>& error_bound() const { return error_bound_; }
    const std::vector<double>& left_vectors() const { return left_vectors_; }

private:
    friend struct EigensystemAccess;
    int n_ = 0;
    int ierr_ = 0;
    std::vector<double> wr_;
    std::vector<double> wi_;
    std::vector<double> vectors_;
    std::vector<double> condition_;
    std::vector<double> error_bound_;
    std::vector<double> left_vectors_;
};

// Solves the n x n matrix whose entries a holds row by row (a[i*n + j] is row
// i, column j); the matrix is read, never changed. With want_vectors false
// only the eigenvalues are returned. n = 0 gives no eigenvalues and n = 1
// the entry itself, with the eigenvector 1 and the condition number 1.
//
// Throws std::invalid_argument when n is negative, a is null, or an entry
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

// The three forms with every option; solve(n, a, want_vectors) is
// solve(n, a, Options{want_vectors}).
Eigensystem solve(int n, const double* a, const Options& options);
Eigensystem solve(int n, const std::vector<double>& a, const Options& options);
Eigensystem solve(const std::vector<std::vector<double>>& rows, const Options& options);

// The matrix in any layout: row i, column j is a[i * row_stride +
// j * column_stride], strides counted in doubles and of either sign
// (column_stride = 1, row_stride = n is the row-by-row layout above,
// row_stride = 1, column_stride = n the column-by-column one). The entries
// are copied once, straight into the solve's own array.
Eigensystem solve(int n, const double* a, std::ptrdiff_t row_stride,
                  std::ptrdiff_t column_stride, const Options& options);

// The real Schur form A = Z T Z^T of an n x n matrix by the orthogonal
// engine (schur_decompose in korvane_solver.h), without balancing: T
// quasi-triangular with its 2 x 2 blocks in standard form, Z orthogonal,
// both n x n row by row, and the eigenvalues in T's order. Made only by
// schur; the eigenvalues are not sorted.
class SchurForm {
public:
    int n() const { return n_; }
    // -1 on a normal end; k in 1..n when the iteration gave up on eigenvalue
    // k-1 (the places it had not reached are NaN, and T and Z are empty).
    int ierr() const { return ierr_; }
    bool converged() const { return ierr_ == -1; }
    const std::vector<double>& t() const { return t_; }
    // Empty when the Schur vectors were not asked for.
    const std::vector<double>& z() const { return z_; }
    const std::vector<double>& wr() const { return wr_; }
    const std::vector<double>& wi() const { return wi_; }

private:
    friend struct SchurFormAccess;
    int n_ = 0;
    int ierr_ = 0;
    std::vector<double> t_;
    std::vector<double> z_;
    std::vector<double> wr_;
    std::vector<double> wi_;
};

// The Schur form of the matrix with row i, column j at a[i * row_stride +
// j * column_stride], read and never changed. want_vectors false computes
// the eigenvalues alone (t() and z() empty), with the bits of wr, wi and
// ierr of the full run. threads as Options::threads; every count gives the
// same bits. n = 0 gives nothing, n = 1 T = A and Z = 1. Throws
// std::invalid_argument for a negative n or threads, a null a, or an entry
// that is infinite or NaN; std::bad_alloc propagates.
SchurForm schur(int n, const double* a, std::ptrdiff_t row_stride, std::ptrdiff_t column_stride,
                bool want_vectors = true, int threads = 0);

// The orthogonal reduction to Hessenberg form, A = Q H Q^T with Q
// orthogonal, without balancing (the orthogonal engine: reduce_orthogonal
// and form_hessenberg_q in korvane_solver.h).
struct HessenbergForm {
    int n = 0;
    // H row by row (n * n entries), zero below the subdiagonal.
    std::vector<double> h;
    // Q row by row, or empty when it was not asked for.
    std::vector<double> q;
};

// H, and Q when want_q, of the n x n matrix whose row i, column j is
// a[i * row_stride + j * column_stride] (read, never changed), on threads
// threads as Options::threads counts them (0: one per core). Every count,
// build and processor gives the same bits. n = 0 gives empty arrays.
// Throws std::invalid_argument as solve does (negative n or threads, null
// a, an infinite or NaN entry); std::bad_alloc propagates. With a progress
// record, another thread may set its cancel: the reduction and the forming
// of Q stop after the block of reflections they are in and Cancelled is
// thrown (nothing else of the record is written).
HessenbergForm hessenberg(int n, const double* a, std::ptrdiff_t row_stride,
                          std::ptrdiff_t column_stride, bool want_q, int threads = 0,
                          Progress* progress = nullptr);

} // namespace korvane

#endif
