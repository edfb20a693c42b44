// The fixed-order matrix product: the plain form of the contract in gemm.h.
#include "gemm.h"

namespace korvane::kernels {

void gemm(Op opa, Op opb, int m, int n, int k, bool subtract, const double* A, int lda, const double* B, int ldb,
          double* C, int ldc, WorkerPool*)
{
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            double c = C[i * ldc + j];
            // Ascending p: the order that fixes the bits.
            for (int p = 0; p < k; ++p) {
                const double a = opa == Op::none ? A[i * lda + p] : A[p * lda + i];
                const double b = opb == Op::none ? B[p * ldb + j] : B[j * ldb + p];
                const double product = a * b;
                c = subtract ? c - product : c + product;
            }
            C[i * ldc + j] = c;
        }
    }
}

} // namespace korvane::kernels
