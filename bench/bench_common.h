// What the benchmarks share: matrices laid out as the program allocates them,
// filled from the tests' deterministic generator, the sizes to run, the input
// file the program would read; tests/scratch_folder.h gives the folder for
// the two files.
#ifndef KORVANE_BENCH_COMMON_H
#define KORVANE_BENCH_COMMON_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arrays.h"
#include "scratch_folder.h"
#include "test_matrix.h"

namespace bench {

// Every benchmark that names the same n works on the same matrix.
inline uint64_t seed_for(int n)
{
    return static_cast<uint64_t>(n);
}

// An owned Matrix laid out as the program has it, rows in one block: the
// memory layout is part of what is measured.
class RowMatrix {
public:
    explicit RowMatrix(int n) : n_(n), m_(new_named_matrix(n, "a benchmark matrix"))
    {
        if (m_ == nullptr) {
            std::exit(1);
        }
    }
    ~RowMatrix() { release_matrix(m_); }
    RowMatrix(const RowMatrix&) = delete;
    RowMatrix& operator=(const RowMatrix&) = delete;

    int n() const { return n_; }
    Matrix get() const { return m_; }
    double* operator[](int i) const { return m_[i]; }

    void copy_from(const RowMatrix& o)
    {
        for (int i = 0; i < n_; ++i) {
            std::memcpy(m_[i], o.m_[i], sizeof(double) * static_cast<size_t>(n_));
        }
    }

private:
    int n_;
    Matrix m_;
};

// Entries uniform in [-1, 1), row by row.
inline void fill_random(RowMatrix& a, uint64_t seed)
{
    TestRandom rnd(seed);
    for (int i = 0; i < a.n(); ++i) {
        for (int j = 0; j < a.n(); ++j) {
            a[i][j] = rnd.uniform();
        }
    }
}

// The benchmark matrix of order n, row by row in one array, for the peers
// that take other layouts.
inline std::vector<double> random_entries(int n)
{
    RowMatrix a(n);
    fill_random(a, seed_for(n));
    std::vector<double> out(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i) {
        std::memcpy(&out[static_cast<size_t>(i) * n], a[i], sizeof(double) * static_cast<size_t>(n));
    }
    return out;
}

// The orders to run, from those given that are at least min_n and at most
// KORVANE_BENCH_MAX_N, 2000 when it is not set: large orders take minutes
// each, and 3000 and 4000 run only when asked for.
inline std::vector<int> sizes(int min_n = 0)
{
    static const int all[] = {50, 100, 200, 500, 1000, 2000, 3000, 4000};
    const char* cap = std::getenv("KORVANE_BENCH_MAX_N");
    const int max_n = cap != nullptr && *cap != '\0' ? std::atoi(cap) : 2000;
    std::vector<int> out;
    for (int n : all) {
        if (n >= min_n && n <= max_n) {
            out.push_back(n);
        }
    }
    return out;
}

// Write KorvaneIn.txt into the current folder with the benchmark matrix of
// order n: one row per line, every entry with the 17 significant digits that
// bring the same double back, which is the longest a user's file holds.
inline bool write_input_file(int n)
{
    RowMatrix a(n);
    fill_random(a, seed_for(n));
    std::FILE* f = std::fopen("KorvaneIn.txt", "w");
    if (f == nullptr) {
        return false;
    }
    std::fprintf(f, "%d\n", n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            std::fprintf(f, j + 1 < n ? "%.17g " : "%.17g\n", a[i][j]);
        }
    }
    return std::fclose(f) == 0;
}

}  // namespace bench

#endif
