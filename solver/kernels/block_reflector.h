// A block of Householder reflections, H = I - V T V^T, applied to a matrix
// from either side: the products of a blocked orthogonal method.
//
// V is m x nb (the reflections' vectors as its columns, zeros and the unit
// entries written out), T is nb x nb, every matrix row-major with a row
// stride as in gemm.h. The block is applied as three products of gemm.h, in
// this order, through work (room for 2 nb x cols doubles, cols the side of
// C that V does not span):
//
//   from the left,  C <- op(H) C = C - V (op(T) (V^T C))   (C is m x cols)
//   from the right, C <- C H     = C - ((C V) T) V^T       (C is cols x m)
//
// with op(T) = T^T when transposed (op(H) = H^T) and T otherwise. Each
// element of the two intermediate products starts from zero and each product
// takes its terms in ascending inner index (gemm.h), so the bits are fixed by
// that order whatever the vector unit, the tiling and the threads; the zeros
// of a triangular T are multiplied like any other entry.
#ifndef KORVANE_KERNELS_BLOCK_REFLECTOR_H
#define KORVANE_KERNELS_BLOCK_REFLECTOR_H

namespace korvane {

class WorkerPool;

namespace kernels {

void apply_block_left(int m, int cols, int nb, const double* V, int ldv, const double* T, int ldt,
                      bool transposed, double* C, int ldc, double* work, WorkerPool* pool = nullptr);

void apply_block_right(int cols, int m, int nb, const double* V, int ldv, const double* T, int ldt,
                       double* C, int ldc, double* work, WorkerPool* pool = nullptr);

} // namespace kernels
} // namespace korvane

#endif
