// sort_eigenvalues: the eigenvalues in a chosen order, with everything that
// belongs to each of them.
//
// Reads   n, the order asked for, wr and wi (the eigenvalues in the storage
//         of the QR stage after a normal end: a complex pair on two places
//         j, j+1, the member with wi[j] > 0 first).
// Leaves  perm: perm[k] is the place, before the sort, of the eigenvalue now
//         at place k; wr, wi and, where not null, the columns of B and Y and
//         the entries of cond and bound moved accordingly. A pair moves as
//         one, its positive imaginary part still first, its two columns
//         still real part then imaginary part.
//         work (n doubles) is overwritten.
// Relies  on a pair never starting at the last place and on every
//         eigenvalue being a number, as after a normal end of the QR stage.
//
// The order, always ascending and stable (equal keys keep the order they
// had), a pair compared through its member with positive imaginary part:
//   real:      by real part, then by the magnitude of the imaginary part, so
//              that a real eigenvalue comes before a pair of its real part;
//   magnitude: by modulus, then as for real.
// Every comparison is made with IEEE operations alone, so the order is the
// same on every build.
#include <cmath>
#include <initializer_list>

#include "korvane_solver.h"
#include "binary_exponent.h"

namespace korvane {

namespace {

// -1, 0 or 1 as |a| is less than, equal to or greater than |b|, for a and b
// complex: from the squares of the components scaled by one power of two, so
// that neither overflows nor underflows where it matters.
int compare_moduli(double ar, double ai, double br, double bi)
{
    const double big = std::fmax(std::fmax(std::fabs(ar), std::fabs(ai)), std::fmax(std::fabs(br), std::fabs(bi)));
    if (big == 0.0)
        return 0;
    if (std::isinf(big)) {
        const bool a_infinite = std::isinf(ar) || std::isinf(ai);
        const bool b_infinite = std::isinf(br) || std::isinf(bi);
        return a_infinite == b_infinite ? 0 : a_infinite ? 1 : -1;
    }
    const int e = exponent_of(big);
    const double x = std::ldexp(ar, -e), y = std::ldexp(ai, -e);
    const double u = std::ldexp(br, -e), v = std::ldexp(bi, -e);
    const double a2 = x * x + y * y;
    const double b2 = u * u + v * v;
    return a2 < b2 ? -1 : a2 > b2 ? 1 : 0;
}

int compare_numbers(double a, double b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

// Whether the eigenvalue at place a goes strictly before the one at place b.
bool goes_before(SortOrder order, const double* wr, const double* wi, int a, int b)
{
    int c = 0;
    if (order == SortOrder::magnitude)
        c = compare_moduli(wr[a], wi[a], wr[b], wi[b]);
    if (c == 0)
        c = compare_numbers(wr[a], wr[b]);
    if (c == 0)
        c = compare_numbers(std::fabs(wi[a]), std::fabs(wi[b]));
    return c < 0;
}

// The first places of the eigenvalues (one for a real one, the first of a
// pair) into perm[0..m-1] in the order asked for; returns m. Each new place
// goes after every equal one, which keeps the sort stable.
int sorted_leaders(int n, SortOrder order, const double* wr, const double* wi, int* perm)
{
    int m = 0;
    for (int j = 0; j < n; j += wi[j] != 0.0 && j + 1 < n ? 2 : 1) {
        int lo = 0;
        int hi = m;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (goes_before(order, wr, wi, j, perm[mid]))
                hi = mid;
            else
                lo = mid + 1;
        }
        for (int k = m; k > lo; --k)
            perm[k] = perm[k - 1];
        perm[lo] = j;
        ++m;
    }
    return m;
}

// The m leaders widened to every place: a pair's second place after its
// first. Written from the back, where no leader still to be read lies.
void widen_to_places(int n, const double* wi, int m, int* perm)
{
    int place = n;
    for (int k = m - 1; k >= 0; --k) {
        const int leader = perm[k];
        if (wi[leader] != 0.0 && leader + 1 < n)
            perm[--place] = leader + 1;
        perm[--place] = leader;
    }
}

// x[k] = x[perm[k]] as it was, through work.
void permute(int n, const int* perm, double* x, double* work)
{
    for (int k = 0; k < n; ++k)
        work[k] = x[perm[k]];
    for (int k = 0; k < n; ++k)
        x[k] = work[k];
}

} // namespace

void sort_eigenvalues(int n, SortOrder order, double* wr, double* wi, Matrix B, Matrix Y, double* cond,
                      double* bound, int* perm, double* work)
{
    if (order == SortOrder::none) {
        for (int k = 0; k < n; ++k)
            perm[k] = k;
        return;
    }
    widen_to_places(n, wi, sorted_leaders(n, order, wr, wi, perm), perm);
    permute(n, perm, wr, work);
    permute(n, perm, wi, work);
    for (double* v : {cond, bound})
        if (v != nullptr)
            permute(n, perm, v, work);
    // Row by row, which moves every column at once.
    for (Matrix M : {B, Y})
        for (int i = 0; M != nullptr && i < n; ++i)
            permute(n, perm, M[i], work);
}

} // namespace korvane
