// korvane::fingerprint: SHA-256 over the bits of the results in one fixed
// byte order, whatever the byte order of the machine.
#include "korvane_fingerprint.hpp"

#include <nettle/sha2.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace korvane {

namespace {

// Feeds the hash little-endian words, built from the values and not from
// their bytes in memory, so that a big-endian machine hashes the same bytes.
class Hasher {
public:
    Hasher() { sha256_init(&context_); }

    void word(std::uint64_t w)
    {
        std::uint8_t bytes[8];
        for (int k = 0; k < 8; ++k)
            bytes[k] = static_cast<std::uint8_t>(w >> (8 * k));
        sha256_update(&context_, sizeof bytes, bytes);
    }

    // Every NaN as one: IEEE 754 leaves the sign and payload of a NaN result
    // open, and x86-64 makes them with the sign set, other processors not.
    void value(double x)
    {
        std::uint64_t bits = UINT64_C(0x7ff8000000000000);
        if (!std::isnan(x))
            std::memcpy(&bits, &x, sizeof bits);
        word(bits);
    }

    // The count of values, then the values; a missing array counts 0.
    void values(const double* v, std::size_t count)
    {
        word(v == nullptr ? 0 : count);
        if (v != nullptr)
            for (std::size_t k = 0; k < count; ++k)
                value(v[k]);
    }

    // An n x n matrix row by row, as one array of n * n values.
    void matrix(const double* const* rows, int n)
    {
        const std::size_t m = static_cast<std::size_t>(n);
        word(rows == nullptr ? 0 : m * m);
        if (rows != nullptr)
            for (std::size_t i = 0; i < m; ++i)
                for (std::size_t j = 0; j < m; ++j)
                    value(rows[i][j]);
    }

    std::string hex()
    {
        std::uint8_t digest[SHA256_DIGEST_SIZE];
        sha256_digest(&context_, sizeof digest, digest);
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (int k = 0; k < 16; ++k) {
            out += digits[digest[k] >> 4];
            out += digits[digest[k] & 15];
        }
        return out;
    }

private:
    sha256_ctx context_;
};

// Row pointers into n x n values held row by row, or none for no values.
std::vector<const double*> rows_of(const std::vector<double>& data, int n)
{
    std::vector<const double*> rows;
    if (!data.empty())
        for (int i = 0; i < n; ++i)
            rows.push_back(data.data() + static_cast<std::size_t>(i) * n);
    return rows;
}

const double* data_or_null(const std::vector<double>& v)
{
    return v.empty() ? nullptr : v.data();
}

} // namespace

std::string fingerprint(const FingerprintedResults& r)
{
    const std::size_t n = r.n < 0 ? 0 : static_cast<std::size_t>(r.n);
    Hasher h;
    h.word(static_cast<std::uint64_t>(static_cast<std::int64_t>(r.n)));
    h.word(static_cast<std::uint64_t>(static_cast<std::int64_t>(r.ierr)));
    h.values(r.wr, n);
    h.values(r.wi, n);
    h.matrix(r.vectors, r.n);
    h.values(r.condition, n);
    h.values(r.error_bound, n);
    h.matrix(r.left_vectors, r.n);
    return h.hex();
}

std::string fingerprint(const Eigensystem& e)
{
    const std::vector<const double*> vectors = rows_of(e.vectors(), e.n());
    const std::vector<const double*> left = rows_of(e.left_vectors(), e.n());
    FingerprintedResults r;
    r.n = e.n();
    r.ierr = e.ierr();
    r.wr = data_or_null(e.wr());
    r.wi = data_or_null(e.wi());
    r.vectors = vectors.empty() ? nullptr : vectors.data();
    r.condition = data_or_null(e.condition());
    r.error_bound = data_or_null(e.error_bound());
    r.left_vectors = left.empty() ? nullptr : left.data();
    return fingerprint(r);
}

} // namespace korvane
