// The regression corpus: matrices whose full solve bits are recorded, chosen
// so that together they take every branch of the solver.
#ifndef KORVANE_GOLDEN_CORPUS_H
#define KORVANE_GOLDEN_CORPUS_H

#include <cmath>
#include <string>
#include <vector>

#include "test_matrix.h"

struct GoldenCase {
    std::string name;
    TestMatrix a;
    bool full;  // the whole text is recorded; otherwise its fingerprint
};

inline TestMatrix cyclic(int n, double d)
{
    TestMatrix a(n);
    for (int i = 0; i < n; ++i) {
        a[i][i] = d;
        a[(i + 1) % n][i] = 1.0;
    }
    return a;
}

inline TestMatrix jordan(int n)
{
    TestMatrix a(n);
    for (int i = 0; i < n; ++i) {
        a[i][i] = 1.0;
        if (i + 1 < n)
            a[i][i + 1] = 1.0;
    }
    return a;
}

inline TestMatrix scaled(TestMatrix a, double f)
{
    for (int i = 0; i < a.n(); ++i)
        for (int j = 0; j < a.n(); ++j)
            a[i][j] *= f;
    return a;
}

// D A D^-1 with D spreading from 1e-50 to 1e50: entries from 1e-100 to 1e100.
inline TestMatrix badly_scaled(int n, uint64_t seed)
{
    TestMatrix a = random_matrix(n, seed);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i][j] *= std::pow(10.0, 100.0 * (i - j) / (n - 1));
    return a;
}

inline TestMatrix integer_matrix(int n, uint64_t seed)
{
    TestRandom rnd(seed);
    TestMatrix a(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i][j] = rnd.below(11) - 5;
    return a;
}

// The companion matrix of the polynomial with roots 1..n.
inline TestMatrix companion(int n)
{
    std::vector<double> c(n + 1, 0.0);
    c[0] = 1.0;  // coefficients of prod (x - k), highest first
    for (int k = 1; k <= n; ++k)
        for (int i = k; i >= 1; --i)
            c[i] -= k * c[i - 1];
    TestMatrix a(n);
    for (int j = 0; j < n; ++j)
        a[0][j] = -c[j + 1];
    for (int i = 1; i < n; ++i)
        a[i][i - 1] = 1.0;
    return a;
}

// Two copies of the rotation block coupled above the diagonal: a repeated
// complex pair, where the 2x2 solve meets a zero determinant.
inline TestMatrix repeated_pair()
{
    return {{0, -1, 1, 0}, {1, 0, 0, 1}, {0, 0, 0, -1}, {0, 0, 1, 0}};
}

inline TestMatrix with_isolated(TestMatrix a, uint64_t seed, int rows, int cols)
{
    isolate_some(a, seed, rows, cols);
    return a;
}

inline std::vector<GoldenCase> golden_corpus()
{
    return {
        {"zero_3", TestMatrix(3), true},
        {"real_pair_2", {{1, 2}, {3, 4}}, true},
        {"complex_pair_2", {{0, -1}, {1, 0}}, true},
        {"negligible_2", {{1, 2}, {1e-17, 3}}, true},
        {"not_negligible_2", {{0, 1}, {1e-7, 0}}, true},
        {"cyclic_3", cyclic(3, 0.0), true},
        {"cyclic_3_shifted", cyclic(3, 2.0), true},
        {"repeated_real_2", {{2, 1}, {0, 2}}, true},
        {"repeated_pair_4", repeated_pair(), true},
        {"overflow_control_2", {{2, -134217728.0}, {0, 1}}, true},
        {"upper_triangular_5", {{1, 2, 3, 4, 5}, {0, 6, 7, 8, 9}, {0, 0, 2, 1, 1},
                                {0, 0, 0, 3, 1}, {0, 0, 0, 0, 4}}, true},
        {"isolated_12", with_isolated(random_matrix(12, 12), 5, 3, 2), true},
        {"integer_10", integer_matrix(10, 10), true},
        {"companion_8", companion(8), true},
        {"jordan_10", jordan(10), true},
        {"badly_scaled_12", badly_scaled(12, 7), true},
        {"random_20", random_matrix(20, 20), true},
        {"random_60", random_matrix(60, 60), true},
        // Brought into range by a power of two before balancing.
        {"scaled_down_4", scaled(random_matrix(4, 4), 1e200), true},
        // Too wide for any scaling: products overflow in the QR stage, which
        // gives up with ierr = 3.
        {"too_wide_3", {{0, 6.81e114, 5.35e-94}, {1.72e288, 2.24e213, 2.78e248},
                        {5.43e144, 1.05e242, 2.46e-234}}, true},
        // Larger cases, recorded as fingerprints.
        {"random_100", random_matrix(100, 100), false},
        {"random_200", random_matrix(200, 200), false},
        {"random_300", random_matrix(300, 300), false},
        {"isolated_150", with_isolated(random_matrix(150, 150), 15, 10, 8), false},
        {"badly_scaled_120", badly_scaled(120, 120), false},
        {"integer_150", integer_matrix(150, 150), false},
        {"jordan_100", jordan(100), false},
        {"cyclic_64", cyclic(64, 0.5), false},
        {"scaled_down_50", scaled(random_matrix(50, 50), 1e200), false},
        {"scaled_up_50", scaled(random_matrix(50, 50), 1e-200), false},
        // Large enough for the QR stage to gather B's transformations.
        {"random_1200", random_matrix(1200, 1200), false},
    };
}

#endif
