// The BLACS, PBLAS and ScaLAPACK routines the distributed engine calls, by
// their documented interfaces: the Fortran symbols take every argument by
// address, each character argument with its hidden length at the end.
#ifndef KORVANE_SCALAPACK_H
#define KORVANE_SCALAPACK_H

#include <complex>
#include <cstddef>

using dcomplex = std::complex<double>;

// A ScaLAPACK array descriptor: type, context, rows, columns, row and
// column block, first process row and column, local leading dimension.
using Descriptor = int[9];

extern "C" {
// The C interface of the BLACS: each argument is passed by value except the outputs, and character
// arguments are C strings with no hidden length.
void Cblacs_get(int context, int what, int* value);
// context is read and written: the context passed in is replaced by the new grid's, and order
// gives how ranks fill the nprow x npcol grid.
void Cblacs_gridinit(int* context, const char* order, int nprow, int npcol);
// Gives the grid's shape and this process's row and column in it.
void Cblacs_gridinfo(int context, int* nprow, int* npcol, int* myrow, int* mycol);
// Releases one grid's context. The process may still use other contexts and MPI afterwards.
void Cblacs_gridexit(int context);
// notdone nonzero leaves MPI usable after the BLACS have gone.
void Cblacs_exit(int notdone);

// Fills a Descriptor's nine entries. A negative info names the argument that was refused.
void descinit_(int* desc, const int* m, const int* n, const int* mb, const int* nb, const int* irsrc,
               const int* icsrc, const int* context, const int* lld, int* info);

// Reduces A to upper Hessenberg form, with the reflectors left below the subdiagonal and their
// factors in tau.
void pdgehrd_(const int* n, const int* ilo, const int* ihi, double* A, const int* ia, const int* ja,
              const int* desca, double* tau, double* work, const int* lwork, int* info);
// Applies the reflectors left by pdgehrd_ to C. The two trailing size_t are the hidden lengths of
// side and trans, in that order.
void pdormhr_(const char* side, const char* trans, const int* m, const int* n, const int* ilo, const int* ihi,
              const double* A, const int* ia, const int* ja, const int* desca, const double* tau, double* C,
              const int* ic, const int* jc, const int* descc, double* work, const int* lwork, int* info,
              std::size_t, std::size_t);
// The trailing size_t is the hidden length of uplo.
void pdlaset_(const char* uplo, const int* m, const int* n, const double* alpha, const double* beta, double* A,
              const int* ia, const int* ja, const int* desca, std::size_t);
// The two trailing size_t are the hidden lengths of job and compz. Real eigenvalues arrive in wr
// and wi.
void pdhseqr_(const char* job, const char* compz, const int* n, const int* ilo, const int* ihi, double* H,
              const int* desch, double* wr, double* wi, double* Z, const int* descz, double* work,
              const int* lwork, int* iwork, const int* liwork, int* info, std::size_t, std::size_t);
// Copies a block between two distributions. context must include every process of both
// descriptors.
void pdgemr2d_(const int* m, const int* n, const double* A, const int* ia, const int* ja, const int* desca,
               double* B, const int* ib, const int* jb, const int* descb, const int* context);
void pdcopy_(const int* n, const double* X, const int* ix, const int* jx, const int* descx, const int* incx,
             double* Y, const int* iy, const int* jy, const int* descy, const int* incy);

// The complex routines take dcomplex, which matches Fortran's double complex in layout.
void pzrot_(const int* n, dcomplex* X, const int* ix, const int* jx, const int* descx, const int* incx,
            dcomplex* Y, const int* iy, const int* jy, const int* descy, const int* incy, const double* c,
            const dcomplex* s, dcomplex* work, const int* lwork, int* info);
void pzlaset_(const char* uplo, const int* m, const int* n, const dcomplex* alpha, const dcomplex* beta,
              dcomplex* A, const int* ia, const int* ja, const int* desca, std::size_t);
// The two trailing size_t are the hidden lengths of side and howmny.
void pztrevc_(const char* side, const char* howmny, const int* select, const int* n, dcomplex* T,
              const int* desct, dcomplex* VL, const int* descvl, dcomplex* VR, const int* descvr, const int* mm,
              int* m, dcomplex* work, double* rwork, int* info, std::size_t, std::size_t);
}

#endif
