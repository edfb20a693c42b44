// Reference: hessenberg_qr. The double-shift QR iteration, each similarity
// applied to the whole of A and to B the moment it is made, then the
// eigenvectors by back-substitution, the rows of the isolated roots copied
// and the product with the transformations.
#include <algorithm>
#include <cmath>

#include "reference.h"
#include "reference_substitution.h"

namespace reference {

// The shared arithmetic of the substitutions (reference_substitution.h).

void complex_divide(double ar, double ai, double br, double bi, double& cr, double& ci)
{
    // Dividing all four parts by s = |br| + |bi| keeps the squares in d from overflowing or
    // underflowing. For example, (1 + 2i) / (3 + 4i) gives s = 7 and d = 25/49, so cr = 11/25 and
    // ci = 2/25.
    const double s = std::fabs(br) + std::fabs(bi);
    const double ars = ar / s;
    const double ais = ai / s;
    const double brs = br / s;
    const double bis = bi / s;
    const double d = brs * brs + bis * bis;
    cr = (ars * brs + ais * bis) / d;
    ci = (ais * brs - ars * bis) / d;
}

// Multiplies ref by 0.01 over and over until adding the result to base no longer raises it. For
// base = ref = 1, this stops near 1e-16, so the result is negligible next to base.
double small_multiple(double base, double ref)
{
    double v = ref;
    double tst2;
    do {
        v = 0.01 * v;
        tst2 = base + v;
    } while (tst2 > base);
    return v;
}

// The zero case returns early because 1/t would be infinite there. Otherwise the answer is true
// when 1/t falls below half an ulp of t. For example, t = 1e9 gives true and t = 1e7 gives false;
// an infinite t also gives true.
bool too_large(double t)
{
    if (t == 0.0)
        return false;
    const double tst1 = t;
    const double tst2 = tst1 + 1.0 / tst1;
    return !(tst2 > tst1);
}

// The callers pass t as the magnitude of row i's entry. The infinite branch exists because inf /
// inf would give NaN.
void divide_column(Matrix A, int i, int en, int col, double t)
{
    for (int j = i; j <= en; ++j) {
        if (std::isinf(t) && std::isinf(A[j][col]))
            A[j][col] = std::copysign(1.0, A[j][col]);
        else
            A[j][col] = A[j][col] / t;
    }
}

// ierr stays -1 only if every block deflates within the iteration budget. A and B are changed in
// place, and B is expected to hold the accumulated transformations on entry.
void hessenberg_qr(int n, Matrix A, int low, int igh, Matrix B, double* wi, double* wr, int* ierr,
                   int budget)
{
    *ierr = -1;
    // itn is one budget for all eigenvalues together; its counts the steps spent on the current
    // block only.
    int itn = budget >= 0 ? budget : 30 * n;

    // The norm of the upper Hessenberg part; isolated roots.
    double norm = 0.0;
    // Starting at column i - 1 covers exactly the upper Hessenberg part.
    for (int i = 0; i < n; ++i) {
        for (int j = std::max(i - 1, 0); j < n; ++j)
            norm = norm + std::fabs(A[i][j]);
        // Rows outside low..igh are already triangular, so their diagonal entries are eigenvalues
        // as they stand.
        if (i < low || i > igh) {
            wi[i] = 0.0;
            wr[i] = A[i][i];
        }
    }

    // t sums the exceptional shifts taken off the diagonal; it is added back to each root as that
    // root is deflated.
    double t = 0.0;
    int en = igh;
    double p = 0.0, q = 0.0, r = 0.0, s = 0.0, w = 0.0, x = 0.0, y = 0.0, zz = 0.0;
    // Each pass deflates one or two roots from the bottom, so en falls by 1 or 2.
    while (en >= low) {
        int its = 0;
        const int na = en - 1;
        const int enm2 = en - 2;
        for (;;) {
            // A small subdiagonal element splits the block at l.
            int l = en;
            for (; l > low; --l) {
                // A zero s is replaced by norm so that the test stays relative to a non-zero
                // scale. The block splits at the first l, going upward, where the subdiagonal adds
                // nothing to s; if there is none, l stops at low.
                s = std::fabs(A[l - 1][l - 1]) + std::fabs(A[l][l]);
                if (s == 0.0)
                    s = norm;
                const double tst1 = s;
                const double tst2 = tst1 + std::fabs(A[l][l - 1]);
                if (tst2 == tst1)
                    break;
            }
            x = A[en][en];
            if (l == en) {
                // One root.
                A[en][en] = x + t;
                wr[en] = A[en][en];
                wi[en] = 0.0;
                en = en - 1;
                break;
            }
            y = A[na][na];
            // The 2 x 2 trailing block has eigenvalues x + p ± sqrt(p^2 + w). For example, x = y =
            // 0 and w = -1 give q = -1 and the pair ±i.
            w = A[en][na] * A[na][en];
            if (l == na) {
                // Two roots.
                p = (y - x) / 2.0;
                q = p * p + w;
                zz = std::sqrt(std::fabs(q));
                A[en][en] = x + t;
                x = A[en][en];
                A[na][na] = y + t;
                if (q < 0.0) {
                    wr[na] = x + p;
                    wr[en] = x + p;
                    wi[na] = zz;
                    wi[en] = -zz;
                } else {
                    // zz takes p's sign so that p ± sqrt(q) cannot cancel. The second root is then
                    // x - w / zz, since (p + r)(p - r) = -w; when zz is 0, both roots equal x.
                    zz = p >= 0.0 ? p + zz : p - zz;
                    wr[na] = x + zz;
                    wr[en] = wr[na];
                    if (zz != 0.0)
                        wr[en] = x - w / zz;
                    wi[na] = 0.0;
                    wi[en] = 0.0;
                    // A rotation with p^2 + q^2 = 1 that zeroes A[en][na]. It is applied to rows
                    // na and en, to columns na and en, and to B, so the block becomes triangular
                    // and B follows it.
                    x = A[en][na];
                    s = std::fabs(x) + std::fabs(zz);
                    p = x / s;
                    q = zz / s;
                    r = std::sqrt(p * p + q * q);
                    p = p / r;
                    q = q / r;
                    for (int j = na; j < n; ++j) {
                        zz = A[na][j];
                        A[na][j] = q * zz + p * A[en][j];
                        A[en][j] = q * A[en][j] - p * zz;
                    }
                    for (int i = 0; i <= en; ++i) {
                        zz = A[i][na];
                        A[i][na] = q * zz + p * A[i][en];
                        A[i][en] = q * A[i][en] - p * zz;
                    }
                    for (int i = low; i <= igh; ++i) {
                        zz = B[i][na];
                        B[i][na] = q * zz + p * B[i][en];
                        B[i][en] = q * B[i][en] - p * zz;
                    }
                }
                en = en - 2;
                break;
            }
            // When the budget runs out, the roots above en are already in wr and wi, and ierr
            // gives the count of rows 0..en still unresolved.
            if (itn == 0) {
                *ierr = en + 1;
                return;
            }
            // After 10 and 20 steps without a split, x is taken off the diagonal (and recorded in
            // t), and the shift values are replaced.
            if (its == 10 || its == 20) {
                // Exceptional shift.
                t = t + x;
                for (int i = low; i <= en; ++i)
                    A[i][i] = A[i][i] - x;
                s = std::fabs(A[en][na]) + std::fabs(A[na][enm2]);
                x = 0.75 * s;
                y = x;
                w = -0.4375 * s * s;
            }
            its = its + 1;
            itn = itn - 1;

            // Two consecutive small subdiagonal elements start the step at m.
            int m = enm2;
            // p, q and r are the first column of the double-shift polynomial at row m, divided by
            // their sum of magnitudes. The step starts at the lowest m whose subdiagonal is
            // negligible against that column, or at l.
            for (; m >= l; --m) {
                zz = A[m][m];
                r = x - zz;
                s = y - zz;
                p = (r * s - w) / A[m + 1][m] + A[m][m + 1];
                q = A[m + 1][m + 1] - (zz + r + s);
                r = A[m + 2][m + 1];
                s = std::fabs(p) + std::fabs(q) + std::fabs(r);
                p = p / s;
                q = q / s;
                r = r / s;
                if (m == l)
                    break;
                const double tst1 = std::fabs(p) * (std::fabs(A[m - 1][m - 1]) + std::fabs(zz) +
                                                    std::fabs(A[m + 1][m + 1]));
                const double tst2 = tst1 + std::fabs(A[m][m - 1]) * (std::fabs(q) + std::fabs(r));
                if (tst2 == tst1)
                    break;
            }
            // The bulge chase leaves entries two and three places below the diagonal; these are
            // set to zero here so the step starts from Hessenberg form.
            for (int i = m + 2; i <= en; ++i) {
                A[i][i - 2] = 0.0;
                if (i != m + 2)
                    A[i][i - 3] = 0.0;
            }

            // The double step on rows and columns m..en.
            for (int k = m; k <= na; ++k) {
                // In the last position only two rows remain, so a two-element reflector is used.
                const bool notlas = k != na;
                if (k != m) {
                    p = A[k][k - 1];
                    q = A[k + 1][k - 1];
                    r = notlas ? A[k + 2][k - 1] : 0.0;
                    x = std::fabs(p) + std::fabs(q) + std::fabs(r);
                    // A column that is already zero below the subdiagonal needs no reflector.
                    if (x == 0.0)
                        continue;
                    p = p / x;
                    q = q / x;
                    r = r / x;
                }
                // Giving s the sign of p keeps p + s from cancelling; -s * x becomes the new
                // subdiagonal entry.
                s = std::sqrt(p * p + q * q + r * r);
                if (p < 0.0)
                    s = -s;
                if (k != m)
                    A[k][k - 1] = -s * x;
                else if (l != m)
                    A[k][k - 1] = -A[k][k - 1];
                p = p + s;
                x = p / s;
                y = q / s;
                zz = r / s;
                q = q / p;
                r = r / p;
                if (notlas) {
                    // Rows are updated all the way to column n - 1, beyond en, so A ends as the
                    // full quasi-triangular form that the back-substitution reads.
                    for (int j = k; j < n; ++j) {
                        p = A[k][j] + q * A[k + 1][j] + r * A[k + 2][j];
                        A[k][j] = A[k][j] - p * x;
                        A[k + 1][j] = A[k + 1][j] - p * y;
                        A[k + 2][j] = A[k + 2][j] - p * zz;
                    }
                    // Below row k + 3, columns k..k + 2 are zero even with the bulge, so rows past
                    // that are skipped.
                    for (int i = 0; i <= std::min(en, k + 3); ++i) {
                        p = x * A[i][k] + y * A[i][k + 1] + zz * A[i][k + 2];
                        A[i][k] = A[i][k] - p;
                        A[i][k + 1] = A[i][k + 1] - p * q;
                        A[i][k + 2] = A[i][k + 2] - p * r;
                    }
                    for (int i = low; i <= igh; ++i) {
                        p = x * B[i][k] + y * B[i][k + 1] + zz * B[i][k + 2];
                        B[i][k] = B[i][k] - p;
                        B[i][k + 1] = B[i][k + 1] - p * q;
                        B[i][k + 2] = B[i][k + 2] - p * r;
                    }
                } else {
                    for (int j = k; j < n; ++j) {
                        p = A[k][j] + q * A[k + 1][j];
                        A[k][j] = A[k][j] - p * x;
                        A[k + 1][j] = A[k + 1][j] - p * y;
                    }
                    for (int i = 0; i <= std::min(en, k + 3); ++i) {
                        p = x * A[i][k] + y * A[i][k + 1];
                        A[i][k] = A[i][k] - p;
                        A[i][k + 1] = A[i][k + 1] - p * q;
                    }
                    for (int i = low; i <= igh; ++i) {
                        p = x * B[i][k] + y * B[i][k + 1];
                        B[i][k] = B[i][k] - p;
                        B[i][k + 1] = B[i][k + 1] - p * q;
                    }
                }
            }
        }
    }

    // Back-substitution: the vector of each eigenvalue in the upper triangle
    // of A, from the last eigenvalue to the first.
    if (norm == 0.0)
        return;
    // Each real eigenvalue is handled at its own column. A complex pair is handled once, at its
    // second column, where q < 0; q > 0 is skipped.
    for (en = n - 1; en >= 0; --en) {
        p = wr[en];
        q = wi[en];
        const int na = en - 1;
        if (q == 0.0) {
            // Real vector in column en.
            int m = en;
            A[en][en] = 1.0;
            // Going upward, a row with wi < 0 is the lower row of a 2 x 2 block. Its w and r are
            // saved in zz and s, and the block is solved at the upper row. m marks the topmost row
            // solved so far, which is where the sums start.
            for (int i = en - 1; i >= 0; --i) {
                w = A[i][i] - p;
                r = 0.0;
                for (int j = m; j <= en; ++j)
                    r = r + A[i][j] * A[j][en];
                if (wi[i] < 0.0) {
                    zz = w;
                    s = r;
                    continue;
                }
                m = i;
                const int width = wi[i] == 0.0 ? 1 : 2;
                // If a solved component is not finite, the rows already solved and the saved sums
                // are multiplied by 2^-512 and the row is solved again, up to three times. Scaling
                // the whole partial vector by one factor keeps it an eigenvector.
                for (int attempt = 0; attempt < 3; ++attempt) {
                    if (attempt > 0) {
                        for (int j = i + width; j <= en; ++j)
                            A[j][en] = std::ldexp(A[j][en], rescue);
                        r = std::ldexp(r, rescue);
                        s = std::ldexp(s, rescue);
                    }
                    if (wi[i] == 0.0) {
                        double d = w;
                        // A zero divisor is replaced by a value negligible against norm, about
                        // norm times 1e-16.
                        if (d == 0.0)
                            d = small_multiple(norm, norm);
                        A[i][en] = -(r / d);
                    } else {
                        x = A[i][i + 1];
                        y = A[i + 1][i];
                        const double dr = wr[i] - p;
                        // The denominator is the determinant of the shifted 2 x 2 block, (wr -
                        // p)^2 + wi^2, written through the block's eigenvalues.
                        const double tt = (x * s - zz * r) / (dr * dr + wi[i] * wi[i]);
                        A[i][en] = tt;
                        // The other component is taken from whichever equation has the larger
                        // coefficient.
                        if (std::fabs(x) > std::fabs(zz))
                            A[i + 1][en] = -(r + w * tt) / x;
                        else
                            A[i + 1][en] = -(s + y * tt) / zz;
                    }
                    bool finite = true;
                    for (int j = i; j < i + width; ++j)
                        finite = finite && std::isfinite(A[j][en]);
                    if (finite)
                        break;
                }
                // A component too large to take further sums safely has rows i..en divided by it.
                const double tt = std::fabs(A[i][en]);
                if (too_large(tt))
                    divide_column(A, i, en, en, tt);
            }
        } else if (q < 0.0) {
            // Complex vector of wr[na] + i wi[na]: real part in column na,
            // imaginary part in column en.
            int m = na;
            // The last component is set to 0 + 1i, and component na is taken from the block's row
            // with the larger off-diagonal entry.
            if (std::fabs(A[en][na]) > std::fabs(A[na][en])) {
                A[na][na] = q / A[en][na];
                A[na][en] = -(A[en][en] - p) / A[en][na];
            } else {
                complex_divide(0.0, -A[na][en], A[na][na] - p, q, A[na][na], A[na][en]);
            }
            A[en][na] = 0.0;
            A[en][en] = 1.0;
            for (int i = en - 2; i >= 0; --i) {
                w = A[i][i] - p;
                double ra = 0.0;
                double sa = 0.0;
                for (int j = m; j <= en; ++j) {
                    ra = ra + A[i][j] * A[j][na];
                    sa = sa + A[i][j] * A[j][en];
                }
                if (wi[i] < 0.0) {
                    zz = w;
                    r = ra;
                    s = sa;
                    continue;
                }
                m = i;
                const int width = wi[i] == 0.0 ? 1 : 2;
                for (int attempt = 0; attempt < 3; ++attempt) {
                    if (attempt > 0) {
                        for (int j = i + width; j <= en; ++j) {
                            A[j][na] = std::ldexp(A[j][na], rescue);
                            A[j][en] = std::ldexp(A[j][en], rescue);
                        }
                        ra = std::ldexp(ra, rescue);
                        sa = std::ldexp(sa, rescue);
                        r = std::ldexp(r, rescue);
                        s = std::ldexp(s, rescue);
                    }
                    if (wi[i] == 0.0) {
                        complex_divide(-ra, -sa, w, q, A[i][na], A[i][en]);
                    } else {
                        x = A[i][i + 1];
                        y = A[i + 1][i];
                        const double dr = wr[i] - p;
                        // The complex determinant is vr + i vi. If both parts are zero, vr is
                        // replaced by a value negligible against norm times the block's entries.
                        double vr = (dr * dr - q * q) + wi[i] * wi[i];
                        const double vi = 2.0 * dr * q;
                        if (vr == 0.0 && vi == 0.0) {
                            const double tst1 =
                                norm * ((((std::fabs(w) + std::fabs(q)) + std::fabs(x)) +
                                         std::fabs(y)) +
                                        std::fabs(zz));
                            vr = small_multiple(tst1, tst1);
                        }
                        complex_divide((x * r - zz * ra) + q * sa, x * s - (zz * sa + q * ra), vr,
                                       vi, A[i][na], A[i][en]);
                        // Row i + 1 is taken from the equation whose coefficient is larger, with
                        // |zz| + |q| as the magnitude on the complex side.
                        if (std::fabs(x) > std::fabs(zz) + std::fabs(q)) {
                            A[i + 1][na] = (q * A[i][en] - (ra + w * A[i][na])) / x;
                            A[i + 1][en] = -((sa + w * A[i][en]) + q * A[i][na]) / x;
                        } else {
                            complex_divide(-(r + y * A[i][na]), -(s + y * A[i][en]), zz, q,
                                           A[i + 1][na], A[i + 1][en]);
                        }
                    }
                    bool finite = true;
                    for (int j = i; j < i + width; ++j)
                        finite = finite && std::isfinite(A[j][na]) && std::isfinite(A[j][en]);
                    if (finite)
                        break;
                }
                const double tt = std::max(std::fabs(A[i][na]), std::fabs(A[i][en]));
                if (too_large(tt)) {
                    divide_column(A, i, en, na, tt);
                    divide_column(A, i, en, en, tt);
                }
            }
        }
    }

    // The rows of the isolated roots are rows of the vector matrix itself.
    for (int i = 0; i < n; ++i)
        if (i < low || i > igh)
            for (int j = i; j < n; ++j)
                B[i][j] = A[i][j];

    // B := B * (vector matrix) in rows low..igh, the last column first:
    // column j is made from columns low..j, which must still be the old ones.
    for (int j = n - 1; j >= low; --j) {
        // Column j of the vector matrix is zero below row j, so k stops at min(j, igh).
        for (int i = low; i <= igh; ++i) {
            zz = 0.0;
            for (int k = low; k <= std::min(j, igh); ++k)
                zz = zz + B[i][k] * A[k][j];
            B[i][j] = zz;
        }
    }
}

} // namespace reference
