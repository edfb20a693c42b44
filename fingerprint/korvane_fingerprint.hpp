// The fingerprint of a solve's results: 32 hexadecimal digits that identify
// every bit of them, the same on every build, thread count and architecture
// that gives the same bits. Two runs agree to the bit exactly when their
// fingerprints agree (up to the chance of a collision of SHA-256 cut to 128
// bits). docs/reproducibility.md defines it byte for byte, so that it can be
// recomputed anywhere, for example with Python's hashlib.
//
// It lives apart from the solver library, which needs nothing but the
// standard library and threads: this one also links GNU Nettle for SHA-256.
#ifndef KORVANE_FINGERPRINT_HPP
#define KORVANE_FINGERPRINT_HPP

#include <string>

#include "korvane.hpp"

namespace korvane {

// The arrays of one solve that a fingerprint covers, each null when the
// results do not hold it. wr and wi hold n values; vectors and left_vectors
// are n x n matrices as row pointers, in the layout of the results file;
// condition and error_bound hold n values.
struct FingerprintedResults {
    int n = 0;
    int ierr = 0;
    const double* wr = nullptr;
    const double* wi = nullptr;
    const double* const* vectors = nullptr;
    const double* condition = nullptr;
    const double* error_bound = nullptr;
    const double* const* left_vectors = nullptr;
};

// 32 lower-case hexadecimal digits: the first 16 bytes of the SHA-256 of the
// arrays above, each preceded by its length, every double as its 8 bytes
// little-endian, every NaN as 0x7ff8000000000000.
std::string fingerprint(const FingerprintedResults& results);

// The same for what an Eigensystem holds: its eigenvalues, and its
// eigenvectors, condition numbers, error bounds and left vectors where it has
// them. A solve with Options{want_vectors, want_condition} gives the
// fingerprint of `korvane` run with the same options (-v, --condition).
std::string fingerprint(const Eigensystem& e);

} // namespace korvane

#endif
