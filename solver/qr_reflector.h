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

// One reflection of a double step: I - u v^T acting on rows and columns k,
// k+1 and, unless two, k+2, with v = (x, y, zz) and u = (1, q, r).
struct Reflector {
    int k;
    bool two;
    double x, y, zz, q, r;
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
        const double p = u + R.q * v + R.r * w;
        u = u - p * R.x;
        v = v - p * R.y;
        w = w - p * R.zz;
    } else {
        const double p = R.x * u + R.y * v + R.zz * w;
        u = u - p;
        v = v - p * R.q;
        w = w - p * R.r;
    }
}

template <Side S>
inline void reflect2(const Reflector& R, double& u, double& v)
{
    if (S == Side::left) {
        const double p = u + R.q * v;
        u = u - p * R.x;
        v = v - p * R.y;
    } else {
        const double p = R.x * u + R.y * v;
        u = u - p;
        v = v - p * R.q;
    }
}

// The same on either side: row k against row k+1, or column k against k+1.
inline void rotate(const Rotation& G, double& u, double& v)
{
    const double zz = u;
    u = G.q * zz + G.p * v;
    v = G.q * v - G.p * zz;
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
