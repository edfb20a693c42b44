// The Korvane eigensolver: the stages that take a real general matrix to its
// eigenvalues and unit eigenvectors.
//
// Every stage is a free function over arrays that the caller owns. Indices are
// 0-based, bounds are inclusive. n and the bounds pass by value, arrays by
// pointer, results through pointers. No stage allocates, prints, keeps state
// between calls or returns a value; ierr is the solver's only error code.
//
// The caller runs the stages in this order:
//   scale_into_range (lossless), balance (or balance_careful, or neither:
//   see Balancing), scale_into_range,
//   reduce_to_hessenberg, accumulate_transforms, hessenberg_qr,
//   unscale_eigenvalues with the sum of both exponents,
//   and, when ierr is -1 and eigenvectors are wanted,
//   fit_vectors_to_range, balance_back_transform, normalize_vectors,
//   and for condition numbers condition_numbers, with the frobenius_norm
//   taken of the matrix before the first stage.
// solve_eigen runs them so; for the eigenvalues alone it skips
// accumulate_transforms and runs the QR stage without B.
#ifndef KORVANE_SOLVER_H
#define KORVANE_SOLVER_H

namespace korvane {

struct Progress; // korvane_progress.h

// An n x n array of doubles held as n row pointers; M[i][j] is row i, column j.
using Matrix = double**;

// Multiply A by the power of two 2^e that brings its largest magnitude into
// the range where the QR stage's products neither overflow nor underflow;
// e = 0 for a matrix already inside it. When lossless is true, a scaling
// down stops before any non-zero entry would leave the normal numbers.
void scale_into_range(int n, Matrix A, bool lossless, int* e);

// Multiply the eigenvalues by 2^-e, giving those of the matrix before
// scale_into_range.
void unscale_eigenvalues(int n, double* wr, double* wi, int e);

// Permute rows and columns that isolate eigenvalues to the ends of A and scale
// the middle block low..igh by powers of two. scale records both.
void balance(int n, Matrix A, int* low, int* igh, double* scale);

// As balance, with the same exchanges and outputs, but widening the range of
// its factors only by a scaling that lowers the Frobenius norm of the whole
// matrix by 5 %.
void balance_careful(int n, Matrix A, int* low, int* igh, double* scale);

// Reduce rows and columns low..igh of A to upper Hessenberg form by stabilised
// elementary similarity transformations; the multipliers stay below the
// subdiagonal, the interchanges go to pivots[low+1..igh-1].
void reduce_to_hessenberg(int n, Matrix A, int low, int igh, int* pivots);

// Form in B the transformation that reduce_to_hessenberg applied.
void accumulate_transforms(int n, Matrix A, int low, int igh, const int* pivots, Matrix B);

// Double-shift QR iteration on the Hessenberg matrix A; on a normal end
// (ierr = -1) B holds the eigenvectors of the balanced matrix. Note that wi
// comes before wr. A progress that is not null is told how many
// eigenvalues have been found.
void hessenberg_qr(int n, Matrix A, int low, int igh, Matrix B, double* wi, double* wr, int* ierr,
                   Progress* progress = nullptr);

// Scale by a power of two every vector (a complex pair as one) whose entries
// balance_back_transform would carry beyond the range of a double, or
// wholly below its normal numbers.
void fit_vectors_to_range(int n, Matrix B, int low, int igh, const double* scale,
                          const double* wi);

// Undo the balancing on the eigenvectors held by columns in B.
void balance_back_transform(int n, Matrix B, int low, int igh, const double* scale);

// Scale every eigenvector in B (a complex pair as one complex vector) to unit
// Euclidean length.
void normalize_vectors(int n, Matrix B, const double* wi);

// |A|_F, without overflow or underflow of the squares.
void frobenius_norm(int n, Matrix A, double* norm);

// For the unit eigenvectors in B (as normalize_vectors leaves them): the
// unit left eigenvectors into Y in the same layout, the condition numbers
// cond[j] = 1 / |y_j^H x_j| (+inf where |y_j^H x_j| is at rounding level, or
// where the first-order disks of two eigenvalues meet and their eigenvectors
// are nearly parallel) and the error bounds
// bound[j] = eps * anorm * cond[j], eps = 2^-52, anorm = |A|_F of the matrix
// as given. U (n x n) and pivots (n ints) are workspace; B is not changed.
void condition_numbers(int n, Matrix B, const double* wr, const double* wi, double anorm,
                       Matrix U, int* pivots, Matrix Y, double* cond, double* bound);

// Which balancing solve_eigen runs. classic is balance, the default
// everywhere; careful (balance_careful) never scales a row and column unless
// that reduces their norm, and widens the range of its factors only where
// that reduces the norm of the whole matrix by 5 %; none leaves the matrix as
// given (low = 0, igh = n-1, every scale factor 1).
enum class Balancing { classic, careful, none };

// How solve_eigen runs, beyond the arrays it works on.
struct SolveSettings {
    Balancing balancing = Balancing::classic;
    // Worker threads, at least 1; every count gives the same bits.
    int threads = 1;
    // Where the solve records how far it has come (korvane_progress.h);
    // null records nothing.
    Progress* progress = nullptr;
};

// The whole computation in the stages' order, on arrays the caller has
// allocated (A and B n x n, scale, wr, wi n doubles, pivots n ints). A holds
// the matrix on entry and is overwritten. The back-transformation and the
// normalisation run only when vectors is true and ierr comes back -1; only
// then does B hold unit eigenvectors of the matrix given. With vectors
// false only the eigenvalues are computed, in a fraction of the time: B is
// neither read nor written (it may be null), and wr, wi and ierr have the
// very bits they have with vectors true.
void solve_eigen(int n, Matrix A, Matrix B, double* scale, int* pivots,
                 double* wr, double* wi, bool vectors, int* ierr,
                 const SolveSettings& settings = SolveSettings{});

} // namespace korvane

#endif
