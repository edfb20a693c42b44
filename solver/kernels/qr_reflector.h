// The arithmetic of the QR stage's transformations: one reflection and one
// rotation, defined once here and used by every loop that applies them (to
// rows of A, to columns of A, to B held transposed, one element at a time or
// a tile at a time).
//
// Reads   nothing beyond its arguments.
// Leaves  the two or three elements it is handed transformed in place.
// Relies  on being the only definition of each operation: every loop that
//         applies one calls these, so every element takes the same
//         operations in the same order whichever loop carries them. Internal:
//         not installed.
#ifndef KORVANE_QR_REFLECTOR_H
#define KORVANE_QR_REFLECTOR_H

namespace korvane {

// One reflection of a double step: I - v u^T acting on rows and columns k,
// k+1 and, unless two, k+2, with v = (v0, v1, v2) and u = (1, u1, u2).
struct Reflector {
    int k;
    bool two;
    double v0, v1, v2, u1, u2;
};

// The rotation of a real pair split off at rows and columns k, k+1.
struct Rotation {
    int k;
    double p, q;
};

// From the left a reflection mixes three (or two) rows of A; from the right
// three (or two) columns of A or of B.
enum class Side { left, right };

template <Side S>
inline void reflect3(const Reflector& R, double& u, double& v, double& w)
{
    if (S == Side::left) {
        const double p = u + R.u1 * v + R.u2 * w;
        u = u - p * R.v0;
        v = v - p * R.v1;
        w = w - p * R.v2;
    } else {
        const double p = R.v0 * u + R.v1 * v + R.v2 * w;
        u = u - p;
        v = v - p * R.u1;
        w = w - p * R.u2;
    }
}

template <Side S>
inline void reflect2(const Reflector& R, double& u, double& v)
{
    if (S == Side::left) {
        const double p = u + R.u1 * v;
        u = u - p * R.v0;
        v = v - p * R.v1;
    } else {
        const double p = R.v0 * u + R.v1 * v;
        u = u - p;
        v = v - p * R.u1;
    }
}

// The same on either side: row k against row k+1, or column k against k+1.
inline void rotate(const Rotation& G, double& u, double& v)
{
    const double first = u;
    u = G.q * first + G.p * v;
    v = G.q * v - G.p * first;
}

// Column operation of R on one row of A.
inline void reflect_columns_of_row(double* row, const Reflector& R)
{
    const int k = R.k;
    if (R.two)
        reflect2<Side::right>(R, row[k], row[k + 1]);
    else
        reflect3<Side::right>(R, row[k], row[k + 1], row[k + 2]);
}

} // namespace korvane

#endif
