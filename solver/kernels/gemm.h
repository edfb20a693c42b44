// The fixed-order matrix product of the orthogonal engine.
//
// C <- C + op(A) op(B), or C <- C - op(A) op(B), with op(A) m x k and op(B)
// k x n. Every matrix is row-major with a row stride: element (i, j) of A is
// A[i * lda + j]; op(A) is A itself or its transpose.
//
// The bits: each element of C takes its k products one at a time in
// ascending order of the inner index p, c = c + a(i,p) * b(p,j) (or c - ...),
// the product rounded and then the sum, starting from the element's value on
// entry. That order is the kernel's whole definition: any tiling of i and j,
// any vector unit and any number of threads give the same bits, because they
// only share out whole elements of C, never a sum.
//
// Relies on C not overlapping A or B. m, n or k of 0 leaves C as it is.
#ifndef KORVANE_KERNELS_GEMM_H
#define KORVANE_KERNELS_GEMM_H

namespace korvane {

class WorkerPool;

namespace kernels {

enum class Op { none, transpose };

// With pool non-null the elements of C are shared out over its members.
void gemm(Op opa, Op opb, int m, int n, int k, bool subtract, const double* A, int lda, const double* B, int ldb,
          double* C, int ldc, WorkerPool* pool = nullptr);

} // namespace kernels
} // namespace korvane

#endif
