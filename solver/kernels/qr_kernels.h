// The loops that carry the QR stage's transformations over A and B: runs of
// consecutive reflections on rows, tiles of column operations, the rotation
// of B, the product of B with the vectors of the quasi-triangular form, and
// the transposition of B. Each is compiled for several vector units
// (vector_clones.h).
//
// Reads   the rows of the matrix they are handed and the transformations.
// Leaves  every element named by the bounds transformed by each of the
//         given transformations in their order, through qr_reflector.h, or
//         (the product) each sum taken in ascending k. The versions for
//         each vector unit give the same bits.
// Relies  on the elements being independent of one another: the order in
//         which they are taken is free, the order of the transformations on
//         one element is not. Internal: not installed.
#ifndef KORVANE_QR_KERNELS_H
#define KORVANE_QR_KERNELS_H

#include <cstddef>

#include "korvane_solver.h"
#include "qr_reflector.h"

namespace korvane {

// Row operations of R[0..count-1], in order, on columns j0..j1 of A.
void reflect_rows(Matrix A, const Reflector* R, int count, int j0, int j1);

// Column operations of R[0..count-1], in order, on rows i0..i1 of B held
// transposed in Bt: the columns R.k.. of B are rows of Bt.
void reflect_transposed(Matrix Bt, const Reflector* R, int count, int i0, int i1);

// A real pair's rotation of columns G.k, G.k+1 of B (rows of Bt), rows i0..i1.
void rotate_transposed(Matrix Bt, const Rotation& G, int i0, int i1);

// Column operations of R[0..count-1] (consecutive k, ascending) on rows
// first..last of A, each reflection on the rows at or above its own k. Within
// a row they run in order, each reading what the one before wrote.
void reflect_columns(Matrix A, int first, int last, const Reflector* R, int count);

// B := B X in rows r0..r1 of low..igh, B held transposed in Bt (column j of
// B is row j of Bt) and X upper triangular in the upper triangle of A (the
// eigenvectors of the quasi-triangular form). Each sum runs over its k
// upwards; rows of B outside low..igh and columns below low are left alone.
// strips is room for product_strip_doubles(n, low, igh) doubles, through
// which the rows of B and of X stream; null sums in place, in tiles.
void multiply_by_vectors(int n, Matrix A, int low, int igh, Matrix Bt, int r0, int r1,
                         double* strips);

// The room multiply_by_vectors takes: a strip of B's old columns low..igh
// and one of its new columns low..n-1, tuning::product_rows of B's rows wide.
std::size_t product_strip_doubles(int n, int low, int igh);

// M := M^T in place.
void transpose(int n, Matrix M);

} // namespace korvane

#endif
