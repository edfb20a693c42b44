// The stages of the orthogonal engine on the threads of a pool, and the
// constant that, with the kernels' order, defines their bits. Every pool size
// gives the bits of the calling thread alone. Internal: the installed header
// korvane_solver.h declares the same stages without the pool.
#ifndef KORVANE_ORTHOGONAL_STAGES_H
#define KORVANE_ORTHOGONAL_STAGES_H

#include <cstddef>

namespace korvane {

class WorkerPool;

namespace orthogonal {

// Reflections per block of the reduction and of the forming of Q. Not a
// tuning: the grouping of the reflections into blocks is part of the
// arithmetic, so it is the same on every machine and is changed only with
// the recorded bits.
constexpr int block = 32;

} // namespace orthogonal

void reduce_orthogonal(int n, double* A, int lda, int low, int igh, double* tau, double* work,
                       WorkerPool* pool);

void form_hessenberg_q(int n, const double* A, int lda, int low, int igh, const double* tau,
                       double* Q, int ldq, double* work, WorkerPool* pool);

} // namespace korvane

#endif
