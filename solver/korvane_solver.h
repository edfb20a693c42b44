// The Korvane eigensolver: the stages that take a real general matrix to its
// eigenvalues and unit eigenvectors.
//
// Every stage is a free function over arrays that the caller owns. Indices are
// 0-based, bounds are inclusive. n and the bounds pass by value, arrays by
// pointer, results through pointers. No stage prints, keeps state between
// calls or returns a value, and none allocates but hessenberg_qr. It takes
// from the heap, without throwing: once per call, the two buffers of a
// double step's reflections (2 x 2048 reflections of 48 bytes, 192 KiB, at
// most, and no more than the order needs); in the back-substitution, for
// each eigenvector of 256 components or more, a block of them (8 bytes a
// component, 16 for a complex pair) while it is formed, and for each part of
// the product with the transformations, one per thread or more, a strip of
// ((igh - low + 1) + (n - low)) x 16 doubles (0.5 MiB at n = 2000). Each is
// freed when its work is done; one that is refused is done without, in
// place, at the same bits.
//
// ierr is the solver's only error code: -1 on a normal end; k in 1..n when
// the QR iteration ran out of its budget of 30 n double steps while it
// sought eigenvalue k-1. Then wr and wi at low..k-1 are not written (they
// keep what they held), those below low and above k-1 are final, and there
// are no eigenvectors.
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
//   then, when ierr is -1, arrange_eigensystem (canonical_phase and
//   sort_eigenvalues as asked for).
// For the left eigenvectors, the QR stage keeps its quasi-triangular form
// and transformations before its back-substitution, schur_left_vectors
// runs right after it (before unscale_eigenvalues), and
// transform_left_vectors, left_balance_back_transform and normalize_vectors
// after the right vectors' last stage; condition_numbers then takes both.
// solve_eigen runs them so (solve_eigen_left with the left vectors); for the
// eigenvalues alone it skips accumulate_transforms and runs the QR stage
// without B.
//
// What every stage needs: n >= 2; each Matrix n row pointers to rows of n
// doubles that do not overlap; each vector room for n entries; low and igh
// as balance left them, 0 <= low <= igh <= n-1; every other input as the
// stage before it in this order left it. "Needs" below names what a stage
// relies on beyond that. No stage tests its input: one that breaks these
// gives results that mean nothing.
#ifndef KORVANE_SOLVER_H
#define KORVANE_SOLVER_H

#include <cstddef>
#include <string_view>

namespace korvane {

struct Progress; // korvane_progress.h

// An n x n array of doubles held as n row pointers; M[i][j] is row i, column j.
using Matrix = double**;

// Multiply A by the power of two 2^e that brings its largest magnitude into
// the range where the QR stage's products neither overflow nor underflow.
// e = 0, and A untouched, whenever the largest magnitude lies in
// [2^-460, 2^460); a larger matrix goes to [2^459, 2^460), a smaller one to
// [1/2, 1), which leaves the most room below without any risk above. When
// lossless is true a scaling down never pushes a non-zero entry below the
// smallest normal number: it stops short, and does not happen at all when an
// entry is subnormal already; when it is false such entries, less than
// 2^-1481 of the largest, are rounded as the multiplication rounds them.
// Needs finite entries; a matrix with an infinite entry is left as it is.
void scale_into_range(int n, Matrix A, bool lossless, int* e);

// Multiply the eigenvalues by 2^-e, giving those of the matrix before
// scale_into_range (not-a-number stays so).
void unscale_eigenvalues(int n, double* wr, double* wi, int e);

// Permute rows and columns that isolate eigenvalues to the ends of A and scale
// the middle block low..igh by powers of two (radix 2): A becomes
// D^-1 P^T A P D, where P moves every row and column that isolates an
// eigenvalue to the bottom (row search) or the top (column search). Below
// the diagonal A is then zero in columns 0..low-1 and in rows igh+1..n-1.
// scale records both: for j outside low..igh the index exchanged into place
// j, inside it the factor of index j; low = igh = 0 when every row isolates,
// and scale[0] then holds an index. Needs any n x n A; it writes every entry
// of scale. Entries that make a block sum or a factor leave the finite range
// leave their index unscaled instead of looping without end, and so does an
// index whose scaling would overflow an entry of its row or column or take
// its recorded factor out of the normal numbers.
void balance(int n, Matrix A, int* low, int* igh, double* scale);

// As balance, with the same exchanges and outputs (the same P, low, igh and
// exchange record in scale, and factors that are powers of two, so that
// balance_back_transform applies as it stands), but widening the range of
// its factors only by a scaling that lowers the Frobenius norm of the whole
// matrix by 5 %. Needs finite entries.
void balance_careful(int n, Matrix A, int* low, int* igh, double* scale);

// Reduce rows and columns low..igh of A to upper Hessenberg form by stabilised
// elementary similarity transformations; the multipliers stay below the
// subdiagonal, the interchanges go to pivots[low+1..igh-1] (no other entry
// is written). Needs A as balance leaves it: zero below the diagonal in
// columns 0..low-1 and in rows igh+1..n-1.
void reduce_to_hessenberg(int n, Matrix A, int low, int igh, int* pivots);

// Form in B the transformation Z that reduce_to_hessenberg applied: M Z = Z H
// for M the balanced matrix and H the Hessenberg matrix (its multiplier
// positions read as zero). B is the identity outside rows and columns
// low+1..igh; A is not changed. Needs the multipliers A[j][m-1] and
// pivots[low+1..igh-1] as reduce_to_hessenberg left them; what B holds
// before does not matter.
void accumulate_transforms(int n, Matrix A, int low, int igh, const int* pivots, Matrix B);

// Double-shift QR iteration on the Hessenberg matrix A, then eigenvectors by
// back-substitution. On a normal end (ierr = -1) wr and wi hold every
// eigenvalue (a complex pair at j, j+1 with wi[j] > 0 first) and B the
// eigenvectors of the balanced matrix by columns, not normalised; A is the
// back-substitution's workspace. On a failure (ierr, above) A and B are
// partly transformed. wi comes before wr: that is this stage's published
// argument order, which the programs that call it are written to, and
// schur_left_vectors, which reads what it leaves, keeps it; the solve's
// other functions take wr first. Both are double*, so a call with them the
// other way round compiles and swaps the parts. A progress that is not null holds the
// count of eigenvalues found so far, n on a normal end.
// Needs finite entries, A upper Hessenberg in rows and columns low..igh and
// upper triangular outside them (what lies below the subdiagonal is
// ignored; below the third subdiagonal A is overwritten), and B as
// accumulate_transforms left it. Negligibility is tested without
// tolerances: a term is negligible when adding its magnitude to a reference
// sum leaves the sum unchanged.
void hessenberg_qr(int n, Matrix A, int low, int igh, Matrix B, double* wi, double* wr, int* ierr,
                   Progress* progress = nullptr);

// Scale by a power of two every vector (a complex pair as one) whose entries
// balance_back_transform would carry beyond the range of a double, or
// wholly below its normal numbers. Needs B, wi and scale as hessenberg_qr
// (with ierr = -1) and balance left them.
void fit_vectors_to_range(int n, Matrix B, int low, int igh, const double* scale,
                          const double* wi);

// Undo the balancing on the eigenvectors held by columns in B, giving those of
// the matrix as given in the same columns, not normalised. Needs scale as
// balance left it, with exact integer indices outside low..igh.
void balance_back_transform(int n, Matrix B, int low, int igh, const double* scale);

// Scale every eigenvector in B (a complex pair as one complex vector) to unit
// Euclidean length, keeping its sign or phase, even when the plain sum of
// its squares would overflow or underflow; a zero vector becomes
// not-a-number. Only whether wi[j] is non-zero at the first column of each
// vector is read. Needs B and wi in the storage of hessenberg_qr: a pair
// never starts at the last column (a wi that breaks this is read as a real
// last vector).
void normalize_vectors(int n, Matrix B, const double* wi);

// The left eigenvectors y_j (y_j^H T = lambda_j y_j^H) of the
// quasi-triangular form T that the QR stage leaves (its upper triangle and
// the subdiagonal element of each complex pair, zero elsewhere), into T in
// the layout of B, not normalised: the substitution of the right vectors on
// the transpose of T, with the same care for overflow. wr and wi as the QR
// stage left them, before unscale_eigenvalues. W (n x n) and work (2n
// doubles) are workspace.
void schur_left_vectors(int n, Matrix T, Matrix W, const double* wi, const double* wr,
                        double* work);

// Y := Z^-T Y, the left eigenvectors of T carried to the balanced matrix,
// for the transformations Z of the QR stage held transposed in Zt. Zt is
// overwritten by its factors and pivots[low..igh] by their exchanges; only
// rows low..igh of Y change. Needs Z the identity outside rows and columns
// low..igh, as the stages leave it.
void transform_left_vectors(int n, Matrix Zt, int low, int igh, int* pivots, Matrix Y);

// fit_vectors_to_range and balance_back_transform for left eigenvectors,
// which take the reciprocals of the balancing factors; work holds n doubles.
void left_balance_back_transform(int n, Matrix Y, int low, int igh, const double* scale,
                                 const double* wi, double* work);

// |A|_F, without overflow or underflow of the squares.
void frobenius_norm(int n, Matrix A, double* norm);

// For the unit right and left eigenvectors in B and Y (as normalize_vectors
// leaves them): the condition numbers cond[j] = 1 / |y_j^H x_j| (+inf where
// |y_j^H x_j| <= 2 n eps, at the rounding level of the product) and the error
// bounds bound[j] = eps * anorm * cond[j], eps = 2^-52, anorm = |A|_F of the
// matrix as given. B and Y are not changed.
void condition_numbers(int n, Matrix B, Matrix Y, const double* wi, double anorm, double* cond,
                       double* bound);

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

// canonical_phase on B and Y when phase is canonical, then sort_eigenvalues
// on all of them: what the library and the program do after a normal end,
// so that each vector, condition number and bound stays with its
// eigenvalue. Any of B, Y, cond and bound may be null; perm and work as
// for sort_eigenvalues.
void arrange_eigensystem(int n, Phase phase, SortOrder order, double* wr, double* wi, Matrix B, Matrix Y,
                         double* cond, double* bound, int* perm, double* work);

// ---- The orthogonal engine ----
// Its stages take row-major arrays with a row stride (element (i, j) of A is
// A[i * lda + j], lda >= n) and room for their work from the caller, and
// give the same bits on every vector unit, build and thread count.

// The doubles of work that reduce_orthogonal and form_hessenberg_q take at
// order n.
std::size_t orthogonal_work_doubles(int n);

// Reduce rows and columns low..igh of A to upper Hessenberg form by
// Householder reflections, A := Q^T A Q with Q = H_low ... H_igh-2,
// H_j = I - tau[j] v_j v_j^T; v_j is 1 at row j+1 and its rows j+2..igh are
// left below the subdiagonal of column j (the other entries below the
// subdiagonal are the Hessenberg form's zeros: read them as such). tau is
// written at low..igh-2. Needs n >= 1, finite entries, and A zero below the
// diagonal in columns 0..low-1 and in rows igh+1..n-1, as balance_careful
// leaves it (or low = 0, igh = n-1, without a balancing).
void reduce_orthogonal(int n, double* A, int lda, int low, int igh, double* tau, double* work);

// The Q of reduce_orthogonal into Q (row stride ldq), the identity outside
// rows and columns low+1..igh; A as the reduction left it, not changed.
void form_hessenberg_q(int n, const double* A, int lda, int low, int igh, const double* tau,
                       double* Q, int ldq, double* work);

// The real Schur form of the Hessenberg matrix H (row stride ldh; what lies
// below its subdiagonal is ignored, and left zero) by the multishift QR
// iteration with aggressive early deflation: H becomes T = Q^T H Q,
// quasi-triangular, each 2 x 2 diagonal block in standard form (equal
// diagonal entries, off-diagonal entries of opposite signs: a complex pair),
// and Z (row stride ldz) becomes Z Q, so that Z the identity gives the Schur
// vectors of H and Z the reduction's Q those of the matrix before it.
// wr, wi: the eigenvalues in T's order, a complex pair at j, j+1 with
// wi[j] > 0. With want_t false (Z may then be null) only T's diagonal
// blocks are final and the rest of H is partly transformed: wr, wi and ierr
// have the very bits of the full run, in a fraction of its time. ierr is -1,
// or k in 1..n when the iteration ran out of its budget of 30 n iterations
// while it sought eigenvalue k-1: wr and wi at 0..k-1 are then not written
// and those above are final. Needs entries whose products neither overflow
// nor underflow, as scale_into_range leaves them. Every thread count gives
// the same bits.
void real_schur_form(int n, double* H, int ldh, double* Z, int ldz, bool want_t, double* wr, double* wi,
                     int* ierr);

struct SolveSettings;

// The whole orthogonal engine from a general matrix: A (row stride lda,
// finite entries) becomes its real Schur form T, with A = Z T Z^T for the
// orthogonal Z (row stride ldz), without balancing; scale_into_range,
// reduce_orthogonal, form_hessenberg_q and real_schur_form, then T and the
// eigenvalues scaled back. Z null computes the eigenvalues alone (A is then
// left partly transformed), with the bits of wr, wi and ierr of the full
// run. wr, wi and ierr as real_schur_form gives them. settings.threads and
// the order up to which one thread serves as in solve_eigen; the
// balancing and progress are not read. Needs n >= 1.
void schur_decompose(int n, double* A, int lda, double* Z, int ldz, double* wr, double* wi, int* ierr,
                     const SolveSettings& settings);

// Which balancing solve_eigen runs. classic is balance, the default
// everywhere; careful (balance_careful) never scales a row and column unless
// that reduces their norm, and widens the range of its factors only where
// that reduces the norm of the whole matrix by 5 %; none leaves the matrix as
// given (low = 0, igh = n-1, every scale factor 1).
enum class Balancing { classic, careful, none };

// Every balancing, in the order the front ends list them, and the one name
// by which each front end (the command line's --balance, the Python
// package's balance=) calls it: "classic", "careful", "none".
inline constexpr Balancing balancings[] = {Balancing::classic, Balancing::careful, Balancing::none};

constexpr const char* balancing_name(Balancing balancing)
{
    return balancing == Balancing::careful ? "careful" : balancing == Balancing::none ? "none" : "classic";
}

// The balancing that `name` names, into *balancing; false, *balancing
// unchanged, for a name that is none of theirs.
inline bool balancing_of_name(std::string_view name, Balancing* balancing)
{
    for (const Balancing b : balancings) {
        if (name == balancing_name(b)) {
            *balancing = b;
            return true;
        }
    }
    return false;
}

// How solve_eigen runs, beyond the arrays it works on.
struct SolveSettings {
    Balancing balancing = Balancing::classic;
    // Threads of the solve, the calling thread among them; 1 (or less) runs
    // on the calling thread alone. Every count gives the same bits. Small
    // matrices (up to the order tuning::single_thread_up_to of the solver's
    // tuning) and small pieces of work stay on one thread; the others start
    // with the solve and end with it.
    int threads = 1;
    // Where the solve records how far it has come (korvane_progress.h);
    // null records nothing. When another thread sets its cancel, the
    // stages stop at their next check (balancing and the condition numbers
    // have none) and wr, wi, B and ierr mean nothing.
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
// true. A failure leaves places of wr and wi unwritten (ierr, above): fill
// them (with NaN, say) first. A progress record, when the settings name
// one, is told the stage reached.
//
// Every entry of A must be finite; nothing tests it. A matrix with an
// infinite or NaN entry still comes back, with ierr -1 or 1..n and every
// access inside the arrays, but wr, wi and B then mean nothing, even where
// they are finite. solve_plan (solve_plan.h), which the library, the
// program and the Python module call, rejects such a matrix.
void solve_eigen(int n, Matrix A, Matrix B, double* scale, int* pivots,
                 double* wr, double* wi, bool vectors, int* ierr,
                 const SolveSettings& settings = SolveSettings{});

// solve_eigen with the right eigenvectors, and on a normal end the unit left
// eigenvectors of the matrix as given into Y, in the layout of B (column j,
// or j and j+1 for a pair, holds y_j with y_j^H A = lambda_j y_j^H). W
// (n x n) and work (2n doubles) are workspace. wr, wi, ierr and B have the
// very bits of solve_eigen with vectors.
void solve_eigen_left(int n, Matrix A, Matrix B, Matrix Y, Matrix W, double* work,
                      double* scale, int* pivots, double* wr, double* wi, int* ierr,
                      const SolveSettings& settings = SolveSettings{});

} // namespace korvane

#endif
