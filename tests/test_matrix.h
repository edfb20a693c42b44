// Small helpers for the solver tests: an owning n x n matrix with the row
// pointers the stages take, and a deterministic generator of test matrices
// that gives the same numbers on every platform.
#ifndef KORVANE_TEST_MATRIX_H
#define KORVANE_TEST_MATRIX_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "korvane_solver.h"

using korvane::Matrix;

class TestMatrix {
public:
    explicit TestMatrix(int n = 0) : n_(n), data_(static_cast<size_t>(n) * n, 0.0), rows_(n)
    {
        for (int i = 0; i < n; ++i)
            rows_[i] = data_.data() + static_cast<size_t>(i) * n;
    }
    TestMatrix(std::initializer_list<std::initializer_list<double>> rows)
        : TestMatrix(static_cast<int>(rows.size()))
    {
        int i = 0;
        for (auto& row : rows) {
            int j = 0;
            for (double v : row)
                rows_[i][j++] = v;
            ++i;
        }
    }
    TestMatrix(const TestMatrix& o) : TestMatrix(o.n_)
    {
        std::copy(o.data_.begin(), o.data_.end(), data_.begin());
    }
    TestMatrix& operator=(const TestMatrix& o)
    {
        TestMatrix t(o);
        std::swap(n_, t.n_);
        std::swap(data_, t.data_);
        std::swap(rows_, t.rows_);
        return *this;
    }
    static TestMatrix identity(int n)
    {
        TestMatrix m(n);
        for (int i = 0; i < n; ++i)
            m[i][i] = 1.0;
        return m;
    }

    int n() const { return n_; }
    // The entries row by row, as the library takes them.
    const std::vector<double>& entries() const { return data_; }
    Matrix ptr() { return rows_.data(); }
    double* operator[](int i) { return rows_[i]; }
    const double* operator[](int i) const { return rows_[i]; }
    bool operator==(const TestMatrix& o) const { return n_ == o.n_ && data_ == o.data_; }
    // Every entry the same bits, NaNs included (== holds no NaN equal).
    bool same_bits(const TestMatrix& o) const
    {
        return n_ == o.n_ &&
               std::memcmp(data_.data(), o.data_.data(), data_.size() * sizeof(double)) == 0;
    }

    TestMatrix operator*(const TestMatrix& o) const
    {
        TestMatrix p(n_);
        for (int i = 0; i < n_; ++i)
            for (int k = 0; k < n_; ++k)
                for (int j = 0; j < n_; ++j)
                    p[i][j] += rows_[i][k] * o[k][j];
        return p;
    }
    double norm1() const
    {
        double best = 0.0;
        for (int j = 0; j < n_; ++j) {
            double s = 0.0;
            for (int i = 0; i < n_; ++i)
                s += std::fabs(rows_[i][j]);
            best = s > best ? s : best;
        }
        return best;
    }
    double norm_frobenius() const
    {
        double s = 0.0;
        for (double x : data_)
            s += x * x;
        return std::sqrt(s);
    }
    // Largest magnitude of this minus o.
    double max_diff(const TestMatrix& o) const
    {
        double d = 0.0;
        for (size_t k = 0; k < data_.size(); ++k)
            d = std::fmax(d, std::fabs(data_[k] - o.data_[k]));
        return d;
    }

private:
    int n_;
    std::vector<double> data_;
    std::vector<double*> rows_;
};

// A 64-bit linear congruential generator: fixed numbers everywhere.
class TestRandom {
public:
    explicit TestRandom(uint64_t seed) : s_(seed * 2862933555777941757ULL + 3037000493ULL) {}
    // Uniform in [-1, 1), with 53 random bits.
    double uniform()
    {
        s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s_ >> 11) * 0x1p-52 - 1.0;
    }
    int below(int k)
    {
        s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((s_ >> 33) % static_cast<uint64_t>(k));
    }

private:
    uint64_t s_;
};

// 2^k a, entry by entry; exact unless an entry leaves the normal numbers.
inline TestMatrix times_power_of_two(const TestMatrix& a, int k)
{
    TestMatrix m = a;
    for (int i = 0; i < a.n(); ++i)
        for (int j = 0; j < a.n(); ++j)
            m[i][j] = std::ldexp(a[i][j], k);
    return m;
}

inline TestMatrix random_matrix(int n, uint64_t seed)
{
    TestRandom rnd(seed);
    TestMatrix a(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i][j] = rnd.uniform();
    return a;
}

// Zero out the off-diagonal part of some rows and columns so that balancing
// has eigenvalues to isolate at both ends.
inline void isolate_some(TestMatrix& a, uint64_t seed, int rows, int cols)
{
    TestRandom rnd(seed);
    const int n = a.n();
    for (int k = 0; k < rows; ++k) {
        int r = rnd.below(n);
        for (int j = 0; j < n; ++j)
            if (j != r)
                a[r][j] = 0.0;
    }
    for (int k = 0; k < cols; ++k) {
        int c = rnd.below(n);
        for (int i = 0; i < n; ++i)
            if (i != c)
                a[i][c] = 0.0;
    }
}

#endif
