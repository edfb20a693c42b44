// The fingerprint as docs/reproducibility.md defines it: the expected digits
// were computed from that definition with Python's hashlib, not with this
// code, so a change of byte order, of the order of the arrays or of the NaN
// rule fails here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "korvane_fingerprint.hpp"

namespace {

const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// An n x n matrix held row by row, as the row pointers the fingerprint reads.
struct Rows {
    std::vector<double> values;
    std::vector<const double*> rows;
    explicit Rows(std::vector<double> v, int n) : values(std::move(v))
    {
        for (int i = 0; i < n; ++i)
            rows.push_back(values.data() + static_cast<std::size_t>(i) * n);
    }
};

double with_bits(std::uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

} // namespace

TEST(Fingerprint, IsTheDocumentedHashOfTheBits)
{
    const std::vector<double> wr{1, 2}, wi{0, 0};
    const Rows identity({1, 0, 0, 1}, 2);
    const std::vector<double> not_reached_wr{not_a_number, 2}, not_reached_wi{not_a_number, 0};
    // The same NaN with its sign set and another payload: still "not computed".
    const std::vector<double> other_nan_wr{with_bits(0xfff0000000000001u), 2},
        other_nan_wi{with_bits(0xfff8000000000000u), 0};
    const std::vector<double> pair_wr{0.5, 0.5}, pair_wi{0.25, -0.25};
    const std::vector<double> condition{1.5, infinity}, bound{1e-16, infinity};
    const Rows swap({0, 1, 1, 0}, 2);
    struct Case {
        const char* what;
        korvane::FingerprintedResults results;
        const char* expected;
    };
    const Case cases[] = {
        {"eigenvalues alone", {2, -1, wr.data(), wi.data()}, "f1a5f9dd9c515e1cfe3a5b06896fdf98"},
        // The count before each array tells an absent array from any other.
        {"with the eigenvectors", {2, -1, wr.data(), wi.data(), identity.rows.data()},
         "f8477f7c72ce9416651de44c63be94e4"},
        {"not converged: NaN where nothing was computed", {2, 1, not_reached_wr.data(), not_reached_wi.data()},
         "c6ce3275542debf78cc20bc838bac768"},
        {"every NaN is one", {2, 1, other_nan_wr.data(), other_nan_wi.data()}, "c6ce3275542debf78cc20bc838bac768"},
        {"a pair, vectors, condition numbers, bounds, left vectors",
         {2, -1, pair_wr.data(), pair_wi.data(), identity.rows.data(), condition.data(), bound.data(),
          swap.rows.data()},
         "ccd023844ccd0ab6cf74877c75dff907"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(korvane::fingerprint(c.results), c.expected);
    }
}

// Any one bit of any array changes it, the sign of a zero among them.
TEST(Fingerprint, EveryBitCounts)
{
    std::vector<double> wr{0.5, 0.5}, wi{0.25, -0.25}, condition{1.5, 2}, bound{1e-16, 2e-16};
    Rows vectors({1, 0, 0, 1}, 2), left({0, 1, 1, 0}, 2);
    const korvane::FingerprintedResults all{2, -1, wr.data(), wi.data(), vectors.rows.data(),
                                            condition.data(), bound.data(), left.rows.data()};
    const std::string before = korvane::fingerprint(all);
    std::vector<double*> entries{&wr[1], &wi[0], &vectors.values[2], &condition[1], &bound[0], &left.values[3]};
    for (std::size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(k);
        const double kept = *entries[k];
        std::uint64_t bits;
        std::memcpy(&bits, entries[k], sizeof bits);
        for (int bit : {0, 31, 63}) {
            *entries[k] = with_bits(bits ^ (std::uint64_t{1} << bit));
            EXPECT_NE(korvane::fingerprint(all), before) << "bit " << bit;
        }
        *entries[k] = kept;
    }
    EXPECT_EQ(korvane::fingerprint(all), before);
}

// The library's Eigensystem gives the fingerprint of its arrays.
TEST(Fingerprint, OfAnEigensystemIsThatOfItsArrays)
{
    const std::vector<double> a{0, 1, 0, -1, 0, 0, 0, 0, 3};
    korvane::Options options;
    options.want_vectors = true;
    options.want_condition = true;
    const korvane::Eigensystem e = korvane::solve(3, a, options);
    ASSERT_TRUE(e.converged());
    const Rows vectors(e.vectors(), 3), left(e.left_vectors(), 3);
    EXPECT_EQ(korvane::fingerprint(e),
              korvane::fingerprint({3, -1, e.wr().data(), e.wi().data(), vectors.rows.data(),
                                    e.condition().data(), e.error_bound().data(), left.rows.data()}));
    const korvane::Eigensystem values = korvane::solve(3, a, false);
    EXPECT_EQ(korvane::fingerprint(values), korvane::fingerprint({3, -1, e.wr().data(), e.wi().data()}));
}
