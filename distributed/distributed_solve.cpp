// solve_distributed: balance, reduce, Schur form and, for the vectors, the
// complex triangular form, its eigenvectors, and their back-transformation,
// all by ScaLAPACK on the block-cyclic arrays; the normalisation to unit
// length is a sum over each column's local rows and one reduction.
//
// The vectors take the complex path: the real Schur form T = Z' H Z is
// turned into a complex upper triangular one by a unitary 2 x 2 rotation on
// each complex pair's rows and columns (the pairs' rows and columns are
// disjoint, so the rotations commute), the same rotations are applied to the
// columns of Z, and the complex triangular eigenvector routine both solves
// for the vectors and multiplies them into Z. The library has no
// real-arithmetic eigenvector routine for the quasi-triangular form.
#include "distributed_solve.h"

#include "distributed_gather.h"
#include "scalapack.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

const int one = 1;

// The arrays of the solve, each rank's part; allocated together so that a
// rank that cannot have them tells the others before any collective call.
struct Arrays {
    std::vector<double> tau, scale, work, Z;
    std::vector<int> iwork;
    std::vector<dcomplex> T, V, zwork;
    std::vector<double> rwork;
};

// The workspace sizes ScaLAPACK asks for, by its queries (no communication
// of matrix data).
struct WorkSizes {
    int reduce = 1, transform = 1, schur = 1, ischur = 1;
};

WorkSizes query_work(const BlockCyclic& L, const int* desc, std::vector<double>& A, bool vectors)
{
    WorkSizes w;
    const int n = L.n, query = -1;
    int info = 0;
    // The queries may write to the arrays they are given beyond their first
    // element, the size: give them arrays of their sizes, and room.
    std::vector<double> work(4096);
    std::vector<int> iwork(4096);
    double& size = work[0];
    int& isize = iwork[0];
    std::vector<double> tau(std::max(L.local_cols, 1) + L.nb), wr(n), wi(n), Z(std::max<std::size_t>(A.size(), 1));
    pdgehrd_(&n, &one, &n, A.data(), &one, &one, desc, tau.data(), work.data(), &query, &info);
    w.reduce = static_cast<int>(size) + 1;
    if (vectors) {
        pdormhr_("L", "N", &n, &n, &one, &n, A.data(), &one, &one, desc, tau.data(), Z.data(), &one, &one, desc,
                 work.data(), &query, &info, 1, 1);
        w.transform = static_cast<int>(size) + 1;
    }
    pdhseqr_("S", vectors ? "V" : "N", &n, &one, &n, A.data(), desc, wr.data(), wi.data(), Z.data(),
             desc, work.data(), &query, iwork.data(), &query, &info, 1, 1);
    // The query of the Schur form does not count all that its parts ask of
    // the same arrays for some orders and grids (a part that is refused
    // stops its ranks and leaves the others waiting): the query doubled, and
    // the need of its unblocked sweep, 3n + 2 lld + 2 LOCc(n) + 7 ceil(n / nb)
    // doubles, added; integers are cheap.
    w.schur = 2 * static_cast<int>(size) + 3 * n + 2 * L.lld + 2 * L.local_cols + 7 * (n / L.nb + 1) + 1;
    w.ischur = 2 * std::max(isize, 1) + 8 * n + 1024;
    return w;
}

bool allocate(const BlockCyclic& L, const WorkSizes& w, bool vectors, Arrays* a)
{
    const std::size_t local = static_cast<std::size_t>(L.lld) * std::max(L.local_cols, 1);
    try {
        a->tau.resize(std::max(L.local_cols, 1) + L.nb);
        a->scale.resize(L.n);
        a->work.resize(std::max({w.reduce, w.transform, w.schur}));
        a->iwork.resize(w.ischur);
        if (vectors) {
            a->Z.resize(local);
            a->T.resize(local);
            a->V.resize(local);
            a->zwork.resize(4 * (static_cast<std::size_t>(L.n) + L.nb));
            a->rwork.resize(2 * static_cast<std::size_t>(L.n) + L.nb);
        } else {
            a->Z.resize(1); // not referenced
        }
    } catch (const std::bad_alloc&) {
        *a = Arrays();
        return false;
    }
    return true;
}

// The entries of the distributed T on its diagonal (d), just below (sub) and
// just above (sup), on every rank.
void near_diagonal(MPI_Comm comm, const BlockCyclic& L, const double* T, std::vector<double>* d,
                   std::vector<double>* sub, std::vector<double>* sup)
{
    const int n = L.n;
    std::vector<double> all(3 * static_cast<std::size_t>(n), 0.0);
    for (int lj = 0; lj < L.local_cols; ++lj) {
        const int j = global_index(lj, L.nb, L.npcol, L.mycol);
        for (int li = 0; li < L.local_rows; ++li) {
            const int i = global_index(li, L.nb, L.nprow, L.myrow);
            const double t = T[li + static_cast<std::size_t>(lj) * L.lld];
            if (i == j) {
                all[i] = t;
            } else if (i == j + 1) {
                all[n + j] = t;
            } else if (i + 1 == j) {
                all[2 * n + i] = t;
            }
        }
    }
    // Each entry is held by one rank, the others add zeros.
    MPI_Allreduce(MPI_IN_PLACE, all.data(), 3 * n, MPI_DOUBLE, MPI_SUM, comm);
    d->assign(all.begin(), all.begin() + n);
    sub->assign(all.begin() + n, all.begin() + 2 * n);
    sup->assign(all.begin() + 2 * n, all.end());
}

// The unitary [[c, -conj(s)], [s, c]], c real, whose first column is the unit
// eigenvector of the 2 x 2 block [[a, b], [p, q]] for its eigenvalue lambda:
// the larger of the two null vectors the block's rows give, for accuracy.
void pair_rotation(double a, double b, double p, double q, dcomplex lambda, double* c, dcomplex* s)
{
    dcomplex u0 = b, u1 = lambda - a;
    const dcomplex v0 = lambda - q, v1 = p;
    if (std::norm(v0) + std::norm(v1) > std::norm(u0) + std::norm(u1)) {
        u0 = v0;
        u1 = v1;
    }
    const double length = std::sqrt(std::norm(u0) + std::norm(u1));
    const double r = std::abs(u0);
    // The phase that makes the first component real and positive.
    const dcomplex phase = std::conj(u0) / r;
    *c = r / length;
    *s = u1 * phase / length;
}

// T becomes the complex upper triangular Q^H T Q and Z the Z Q, Q the
// rotations of the complex pairs.
void complex_schur(MPI_Comm comm, const BlockCyclic& L, const int* desc, const double* Treal, const double* wr,
                   const double* wi, Arrays& a)
{
    const int n = L.n;
    std::vector<double> d, sub, sup;
    near_diagonal(comm, L, Treal, &d, &sub, &sup);
    const int lwork = static_cast<int>(a.zwork.size());
    int info = 0;
    for (int k = 0; k + 1 < n; ++k) {
        if (!(wi[k] > 0.0)) {
            continue;
        }
        double c = 0.0;
        dcomplex s;
        pair_rotation(d[k], sup[k], sub[k], d[k + 1], dcomplex(wr[k], wi[k]), &c, &s);
        const dcomplex sh = std::conj(s);
        const int k1 = k + 1, k2 = k + 2, rows = k + 2, cols = n - k;
        // Columns k, k+1 of T (rows 0..k+1, below them T is zero), then rows
        // k, k+1 (columns k.., left of them T is zero), then the columns of Z.
        pzrot_(&rows, a.T.data(), &one, &k1, desc, &one, a.T.data(), &one, &k2, desc, &one, &c, &s, a.zwork.data(),
               &lwork, &info);
        pzrot_(&cols, a.T.data(), &k1, &k1, desc, &n, a.T.data(), &k2, &k1, desc, &n, &c, &sh, a.zwork.data(),
               &lwork, &info);
        pzrot_(&n, a.V.data(), &one, &k1, desc, &one, a.V.data(), &one, &k2, desc, &one, &c, &s, a.zwork.data(),
               &lwork, &info);
    }
    // What is left below the diagonal is rounding.
    if (n > 1) {
        const int m = n - 1, two = 2;
        const dcomplex zero = 0.0;
        pzlaset_("L", &m, &m, &zero, &zero, a.T.data(), &two, &one, desc, 1);
    }
}

// Columns j of B and of Im as the norm wants them: every column unit length,
// a pair's two columns as one complex vector. Each column's largest entry
// divides it first, so that no square overflows or underflows.
void normalize_columns(MPI_Comm comm, const BlockCyclic& L, const double* wi, double* B)
{
    const int n = L.n;
    std::vector<double> big(n, 0.0), sum(n, 0.0);
    auto at = [&](int li, int lj) -> double& { return B[li + static_cast<std::size_t>(lj) * L.lld]; };
    for (int lj = 0; lj < L.local_cols; ++lj) {
        const int j = global_index(lj, L.nb, L.npcol, L.mycol);
        for (int li = 0; li < L.local_rows; ++li) {
            big[j] = std::max(big[j], std::fabs(at(li, lj)));
        }
    }
    MPI_Allreduce(MPI_IN_PLACE, big.data(), n, MPI_DOUBLE, MPI_MAX, comm);
    // A pair is scaled by one number.
    for (int j = 0; j + 1 < n; ++j) {
        if (wi[j] > 0.0) {
            big[j] = big[j + 1] = std::max(big[j], big[j + 1]);
            ++j;
        }
    }
    for (int lj = 0; lj < L.local_cols; ++lj) {
        const int j = global_index(lj, L.nb, L.npcol, L.mycol);
        for (int li = 0; li < L.local_rows; ++li) {
            const double x = at(li, lj) / big[j];
            sum[j] += x * x;
        }
    }
    MPI_Allreduce(MPI_IN_PLACE, sum.data(), n, MPI_DOUBLE, MPI_SUM, comm);
    for (int j = 0; j + 1 < n; ++j) {
        if (wi[j] > 0.0) {
            sum[j] = sum[j + 1] = sum[j] + sum[j + 1];
            ++j;
        }
    }
    for (int lj = 0; lj < L.local_cols; ++lj) {
        const int j = global_index(lj, L.nb, L.npcol, L.mycol);
        const double length = std::sqrt(sum[j]);
        for (int li = 0; li < L.local_rows; ++li) {
            at(li, lj) = at(li, lj) / big[j] / length;
        }
    }
}

// The eigenvectors of the balanced matrix, from the Schur form in A and the
// Schur vectors in a.Z, into B in the exact engine's layout, then back to the
// matrix as given and to unit length. A's storage becomes B.
void eigenvectors(MPI_Comm comm, const BlockCyclic& L, const int* desc, std::vector<double>* A, const double* wr,
                  const double* wi, Arrays& a)
{
    const int n = L.n;
    const std::size_t local = A->size();
    for (std::size_t e = 0; e < local; ++e) {
        a.T[e] = (*A)[e];
        a.V[e] = a.Z[e];
    }
    complex_schur(comm, L, desc, A->data(), wr, wi, a);
    int m = 0, info = 0;
    std::vector<int> select(n, 1);
    pztrevc_("R", "B", select.data(), &n, a.T.data(), desc, a.V.data(), desc, a.V.data(), desc, &n, &m,
             a.zwork.data(), a.rwork.data(), &info, 1, 1);
    // Real parts in B (A's storage), imaginary parts in Z's, then each pair's
    // imaginary part moved to the pair's second column.
    std::vector<double>& B = *A;
    for (std::size_t e = 0; e < local; ++e) {
        B[e] = a.V[e].real();
        a.Z[e] = a.V[e].imag();
    }
    for (int k = 0; k + 1 < n; ++k) {
        if (wi[k] > 0.0) {
            const int k1 = k + 1, k2 = k + 2;
            pdcopy_(&n, a.Z.data(), &one, &k1, desc, &one, B.data(), &one, &k2, desc, &one);
            ++k;
        }
    }
    // The balancing scaled row i by 1 / scale[i].
    for (int li = 0; li < L.local_rows; ++li) {
        const double d = a.scale[global_index(li, L.nb, L.nprow, L.myrow)];
        for (int lj = 0; lj < L.local_cols; ++lj) {
            B[li + static_cast<std::size_t>(lj) * L.lld] *= d;
        }
    }
    normalize_columns(comm, L, wi, B.data());
}

// Each 1 x 1 block of the Schur form T is a real eigenvalue, wr[k] = T(k, k)
// exactly. ScaLAPACK's Schur form was seen to leave wr[k] at 0 for such a
// block that its QR sweep split off at the bottom (the Frank matrix of order
// 12, its last eigenvalue), while T holds it: wr is taken from T there.
void real_eigenvalues_from_schur_form(MPI_Comm comm, const BlockCyclic& L, const double* T, double* wr, double* wi)
{
    const int n = L.n;
    std::vector<double> d, sub, sup;
    near_diagonal(comm, L, T, &d, &sub, &sup);
    for (int k = 0; k < n; ++k) {
        const bool alone = (k == 0 || sub[k - 1] == 0.0) && (k == n - 1 || sub[k] == 0.0);
        if (alone) {
            wr[k] = d[k];
            wi[k] = 0.0;
        }
    }
}

// The balancing: A becomes D^-1 A D, D = diag(scale) of powers of 2, so
// that each row and its column have nearly the same 1-norm off the diagonal.
// ScaLAPACK's own balancing was seen to end after different sweeps on
// different ranks, which then wait on one another for good; here every
// sweep's norms are one sum over all ranks, the same on each, so every rank
// takes the same decisions. All indices of a sweep are scaled together.
void balance(MPI_Comm comm, const BlockCyclic& L, double* A, double* scale)
{
    const int n = L.n;
    std::fill(scale, scale + n, 1.0);
    std::vector<double> norms(2 * static_cast<std::size_t>(n)), f(n);
    auto at = [&](int li, int lj) -> double& { return A[li + static_cast<std::size_t>(lj) * L.lld]; };
    for (int sweep = 0; sweep < 100; ++sweep) {
        // Column norms first, then row norms.
        std::fill(norms.begin(), norms.end(), 0.0);
        for (int lj = 0; lj < L.local_cols; ++lj) {
            const int j = global_index(lj, L.nb, L.npcol, L.mycol);
            for (int li = 0; li < L.local_rows; ++li) {
                const int i = global_index(li, L.nb, L.nprow, L.myrow);
                if (i != j) {
                    norms[j] += std::fabs(at(li, lj));
                    norms[n + i] += std::fabs(at(li, lj));
                }
            }
        }
        MPI_Allreduce(MPI_IN_PLACE, norms.data(), 2 * n, MPI_DOUBLE, MPI_SUM, comm);
        bool changed = false;
        for (int i = 0; i < n; ++i) {
            double c = norms[i], r = norms[n + i], g = 1.0;
            f[i] = 1.0;
            if (c == 0.0 || r == 0.0 || !std::isfinite(c + r)) {
                continue;
            }
            const double s = c + r;
            while (c < r / 2.0 && g < 0x1p500) {
                c *= 2.0;
                r /= 2.0;
                g *= 2.0;
            }
            while (c >= r * 2.0 && g > 0x1p-500) {
                c /= 2.0;
                r *= 2.0;
                g /= 2.0;
            }
            // Only a clear gain is taken, so that the sweeps end.
            if (c + r < 0.95 * s) {
                f[i] = g;
                scale[i] *= g;
                changed = true;
            }
        }
        if (!changed) {
            break;
        }
        for (int lj = 0; lj < L.local_cols; ++lj) {
            const double fj = f[global_index(lj, L.nb, L.npcol, L.mycol)];
            for (int li = 0; li < L.local_rows; ++li) {
                at(li, lj) = at(li, lj) * fj / f[global_index(li, L.nb, L.nprow, L.myrow)];
            }
        }
    }
}

} // namespace

DistributedEigen solve_distributed(MPI_Comm comm, int context, const BlockCyclic& L, std::vector<double>* A,
                                   const DistributedJob& job)
{
    DistributedEigen out;
    const int n = L.n, zero = 0;
    Descriptor desc;
    int info = 0;
    descinit_(desc, &n, &n, &L.nb, &L.nb, &zero, &zero, &context, &L.lld, &info);

    const WorkSizes sizes = query_work(L, desc, *A, job.vectors);
    Arrays a;
    int allocated = allocate(L, sizes, job.vectors, &a) ? 1 : 0;
    MPI_Allreduce(MPI_IN_PLACE, &allocated, 1, MPI_INT, MPI_MIN, comm);
    if (allocated == 0) {
        out.status = 5;
        out.message = "the arrays of the solve cannot be had on every rank";
        return out;
    }
    int ilo = 1, ihi = n;
    if (job.balance) {
        balance(comm, L, A->data(), a.scale.data());
    } else {
        std::fill(a.scale.begin(), a.scale.end(), 1.0);
    }
    int lwork = static_cast<int>(a.work.size());
    pdgehrd_(&n, &ilo, &ihi, A->data(), &one, &one, desc, a.tau.data(), a.work.data(), &lwork, &info);
    if (job.vectors) {
        const double z = 0.0, u = 1.0;
        pdlaset_("A", &n, &n, &z, &u, a.Z.data(), &one, &one, desc, 1);
        pdormhr_("L", "N", &n, &n, &ilo, &ihi, A->data(), &one, &one, desc, a.tau.data(), a.Z.data(), &one, &one,
                 desc, a.work.data(), &lwork, &info, 1, 1);
    }
    // The reflectors below the subdiagonal are no part of the Hessenberg form.
    if (n > 2) {
        const int m = n - 2, three = 3;
        const double z = 0.0;
        pdlaset_("L", &m, &m, &z, &z, A->data(), &three, &one, desc, 1);
    }
    out.wr.assign(n, 0.0);
    out.wi.assign(n, 0.0);
    const int liwork = static_cast<int>(a.iwork.size());
    // The Schur form itself even for the eigenvalues alone: see
    // real_eigenvalues_from_schur_form.
    pdhseqr_("S", job.vectors ? "V" : "N", &n, &ilo, &ihi, A->data(), desc, out.wr.data(),
             out.wi.data(), a.Z.data(), desc, a.work.data(), &lwork, a.iwork.data(),
             &liwork, &info, 1, 1);
    // Every rank writes from rank 0's eigenvalues.
    MPI_Bcast(&info, 1, MPI_INT, 0, comm);
    MPI_Bcast(out.wr.data(), n, MPI_DOUBLE, 0, comm);
    MPI_Bcast(out.wi.data(), n, MPI_DOUBLE, 0, comm);
    if (info != 0) {
        // Not reached within the iteration budget (info > 0), or refused.
        out.ierr = info > 0 ? info : n;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        std::fill(out.wr.begin(), out.wr.begin() + out.ierr, nan);
        std::fill(out.wi.begin(), out.wi.begin() + out.ierr, nan);
        return out;
    }
    real_eigenvalues_from_schur_form(comm, L, A->data(), out.wr.data(), out.wi.data());
    if (job.vectors) {
        eigenvectors(comm, L, desc, A, out.wr.data(), out.wi.data(), a);
        out.B = std::move(*A);
    }
    return out;
}
