// A helper of the stages in more than one folder: the balancings, the
// condition numbers and the sort.
#ifndef KORVANE_BINARY_EXPONENT_H
#define KORVANE_BINARY_EXPONENT_H

#include <cmath>

namespace korvane {

// The binary exponent of a finite non-zero x: x in [2^(k-1), 2^k).
inline int exponent_of(double x)
{
    int k = 0;
    std::frexp(x, &k);
    return k;
}

} // namespace korvane

#endif
