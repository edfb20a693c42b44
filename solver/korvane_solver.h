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
//   taken of the matrix before the first stage;
//   then, when asked for and ierr is -1, canonical_phase and sort_eigenvalues.
// solve_eigen runs them so; for the eigenvalues alone it skips
// accumulate_transforms and runs the QR stage without B.
//
// What every stage needs: n >= 2; each Matrix n row pointers to rows of n
// doubles that do not overlap; each vector room for n entries; low and igh
// as balance left them, 0 <= low <= igh <= n-1; every other input as the
// stage before it in this order left it. "Needs" below names what a stage
// relies on beyond that. No stage tests its input: one that breaks these
// gives results that mean nothing.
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
// Needs finite entries; a matrix with an infinite entry is left as it is.
void scale_into_range(int n, Matrix A, bool lossless, int* e);

// Multiply the eigenvalues by 2^-e, giving those of the matrix before
// scale_into_range.
void unscale_eigenvalues(int n, double* wr, double* wi, int e);

// Permute rows and columns that isolate eigenvalues to the ends of A and scale
// the middle block low..igh by powers of two. scale records both: for j
// outside low..igh the index exchanged into place j, inside it the factor.
// Needs any n x n A; it writes every entry of scale.
void balance(int n, Matrix A, int* low, int* igh, double* scale);

// As balance, with the same exchanges and outputs, but widening the range of
// its factors only by a scaling that lowers the Frobenius norm of the whole
// matrix by 5 %.
void balance_careful(int n, Matrix A, int* low, int* igh, double* scale);

// Reduce rows and columns low..igh of A to upper Hessenberg form by stabilised
// elementary similarity transformations; the multipliers stay below the
// subdiagonal, the interchanges go to pivots[low+1..igh-1] (no other entry
// is written). Needs A as balance leaves it: zero below the diagonal in
// columns 0..low-1 and in rows igh+1..n-1.
void reduce_to_hessenberg(int n, Matrix A, int low, int igh, int* pivots);

// Form in B the transformation that reduce_to_hessenberg applied; A is not
// changed. Needs A and pivots[low+1..igh-1] as reduce_to_hessenberg left
// them; what B holds before does not matter.
void accumulate_transforms(int n, Matrix A, int low, int igh, const int* pivots, Matrix B);

// Double-shift QR iteration on the Hessenberg matrix A; on a normal end
// (ierr = -1) B holds the eigenvectors of the balanced matrix by columns,
// not normalised. ierr = k > 0 when the iteration gave up on eigenvalue
// k-1; wr and wi at low..k-1 are then not written, and B holds no vectors.
// Note that wi comes before wr. A progress that is not null is told how
// many eigenvalues have been found. Needs finite entries, A upper
// Hessenberg in rows and columns low..igh and upper triangular outside them
// (what lies below the subdiagonal is ignored), and B as
// accumulate_transforms left it.
void hessenberg_qr(int n, Matrix A, int low, int igh, Matrix B, double* wi, double* wr, int* ierr,
                   Progress* progress = nullptr);

// Scale by a power of two every vector (a complex pair as one) whose entries
// balance_back_transform would carry beyond the range of a double, or
// wholly below its normal numbers. Needs B, wi and scale as hessenberg_qr
// (with ierr = -1) and balance left them.
void fit_vectors_to_range(int n, Matrix B, int low, int igh, const double* scale,
                          const double* wi);

// Undo the balancing on the eigenvectors held by columns in B, leaving them
// in the same columns, not normalised. Needs scale as balance left it, with
// exact integer indices outside low..igh.
void balance_back_transform(int n, Matrix B, int low, int igh, const double* scale);

// Scale every eigenvector in B (a complex pair as one complex vector) to unit
// Euclidean length; a zero vector becomes not-a-number. Needs B and wi in
// the storage of hessenberg_qr: a pair never starts at the last column (a
// wi that breaks this is read as a real last vector).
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

// Make each eigenvector's component of largest modulus (the first such on a
// tie) real and positive, a complex pair's vector as one complex vector
// multiplied by a unit number; lengths stay 1 to rounding. Needs B and wi as
// normalize_vectors left them; serves for left vectors (Y) alike.
void canonical_phase(int n, Matrix B, const double* wi);

// The order sort_eigenvalues puts the eigenvalues in: none keeps the order of
// the QR stage; real sorts by real part, magnitude by modulus, both
// ascending, ties broken by the real part and then by the magnitude of the
// imaginary part, and equal eigenvalues keeping their order.
enum class SortOrder { none, real, magnitude };

// The eigenvectors' sign or phase: program leaves it as normalize_vectors
// does, canonical is that of canonical_phase.
enum class Phase { program, canonical };

// Put the eigenvalues in wr and wi in that order, a complex pair as one with
// its positive imaginary part first, and move with each its columns of B
// and Y (eigenvectors in the layout of normalize_vectors and
// condition_numbers) and its entries of cond and bound; each of the four
// may be null. perm[k] (n ints) is left the former place of the eigenvalue
// now at place k; work (n doubles) is workspace. Needs ierr = -1.
void sort_eigenvalues(int n, SortOrder order, double* wr, double* wi, Matrix B, Matrix Y, double* cond,
                      double* bound, int* perm, double* work);

// Which balancing solve_eigen runs. classic is balance, the default
// everywhere; careful (balance_careful) never scales a row and column unless
// that reduces their norm, and widens the range of its factors only where
// that reduces the norm of the whole matrix by 5 %; none leaves the matrix as
// given (low = 0, igh = n-1, every scale factor 1).
enum class Balancing { classic, careful, none };

// How solve_eigen runs, beyond the arrays it works on.
struct SolveSettings {
    Balancing balancing = Balancing::classic;
    // Threads of the solve, the calling thread among them; 1 (or less) runs
    // on the calling thread alone. Every count gives the same bits. Small
    // matrices (n up to 500) and small pieces of work stay on one thread;
    // the others start with the solve and end with it.
    int threads = 1;
    // Where the solve records how far it has come (korvane_progress.h);
    // null records nothing.
    Progress* progress = nullptr;
};

// The processors this process may run on, at least 1: what "one thread per
// core" means.
int available_cores();

// The whole computation in the stages' order, on arrays the caller has
// allocated (n >= 1, an order of 1 giving its entry, a vector 1 and, from
// condition_numbers, kappa 1; A and B n x n, rows not overlapping; scale, wr, wi n
// doubles, pivots n ints). A holds the matrix on entry and is overwritten.
// The back-transformation and the normalisation run only when vectors is
// true and ierr comes back -1; only then does B hold unit eigenvectors of
// the matrix given. With vectors false only the eigenvalues are computed,
// in a fraction of the time: B is neither read nor written (it may be
// null), and wr, wi and ierr have the very bits they have with vectors
// true. wr and wi at the places a convergence failure leaves unwritten keep
// what they held: fill them (with NaN, say) first.
//
// Every entry of A must be finite; nothing tests it. A matrix with an
// infinite or NaN entry still comes back, with ierr -1 or 1..n and every
// access inside the arrays, but wr, wi and B then mean nothing, even where
// they are finite. korvane::solve (korvane.hpp) rejects such a matrix;
// the program's reader cannot produce one.
void solve_eigen(int n, Matrix A, Matrix B, double* scale, int* pivots,
                 double* wr, double* wi, bool vectors, int* ierr,
                 const SolveSettings& settings = SolveSettings{});

} // namespace korvane

#endif
