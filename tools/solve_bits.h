// The full bits of one solve as text: "ierr k", then wr, wi and, on a normal
// end, the rows of B, one line each, every double as 16 hexadecimal digits.
// The dump tool prints it, the golden tests compare it; values_bits gives
// the first three lines from the solve of the eigenvalues alone.
#ifndef KORVANE_SOLVE_BITS_H
#define KORVANE_SOLVE_BITS_H

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "korvane_solver.h"

inline void append_bits(std::string& out, const double* v, int n)
{
    char word[24];
    for (int i = 0; i < n; ++i) {
        uint64_t u;
        std::memcpy(&u, &v[i], sizeof u);
        std::snprintf(word, sizeof word, i ? " %016" PRIx64 : "%016" PRIx64, u);
        out += word;
    }
    out += '\n';
}

// Solves the n x n matrix held row by row in a (overwritten), with the
// eigenvectors, wr and wi starting as NaN as the program has them. solve is
// called as solve_eigen is, without its settings.
template <typename Solve>
std::string solve_bits_by(int n, std::vector<double>& a, const Solve& solve)
{
    std::vector<double> b(static_cast<size_t>(n) * n);
    std::vector<double*> ar(n), br(n);
    for (int i = 0; i < n; ++i) {
        ar[i] = &a[static_cast<size_t>(i) * n];
        br[i] = &b[static_cast<size_t>(i) * n];
    }
    std::vector<double> scale(n), wr(n, std::numeric_limits<double>::quiet_NaN()), wi(wr);
    std::vector<int> pivots(n);
    int ierr = 0;
    solve(n, ar.data(), br.data(), scale.data(), pivots.data(), wr.data(), wi.data(), true, &ierr);
    std::string out = "ierr " + std::to_string(ierr) + "\n";
    append_bits(out, wr.data(), n);
    append_bits(out, wi.data(), n);
    if (ierr == -1)
        for (int i = 0; i < n; ++i)
            append_bits(out, br[i], n);
    return out;
}

// The whole solve, as the program runs it, on the given number of threads.
inline std::string solve_bits(int n, std::vector<double>& a, int threads = 1)
{
    korvane::SolveSettings settings;
    settings.threads = threads;
    return solve_bits_by(n, a, [&](auto... args) { korvane::solve_eigen(args..., settings); });
}

// The bits of the solve with the given balancing, and after it, on a normal
// end, those of the condition numbers, error bounds and left vectors ("cond",
// "bound", then the rows of the left vectors), as the library computes them.
inline std::string solve_bits_with(int n, const std::vector<double>& matrix,
                                   korvane::Balancing balancing, int threads = 1)
{
    std::vector<double> a = matrix;
    std::vector<double> b(static_cast<size_t>(n) * n), y(b.size()), w(b.size());
    std::vector<double*> ar(n), br(n), yr(n), w_rows(n);
    for (int i = 0; i < n; ++i) {
        ar[i] = &a[static_cast<size_t>(i) * n];
        br[i] = &b[static_cast<size_t>(i) * n];
        yr[i] = &y[static_cast<size_t>(i) * n];
        w_rows[i] = &w[static_cast<size_t>(i) * n];
    }
    std::vector<double> scale(n), wr(n, std::numeric_limits<double>::quiet_NaN()), wi(wr);
    std::vector<double> cond(n), bound(n), work(2 * static_cast<size_t>(n));
    std::vector<int> pivots(n);
    int ierr = 0;
    double anorm = 0.0;
    korvane::frobenius_norm(n, ar.data(), &anorm);
    korvane::SolveSettings settings;
    settings.balancing = balancing;
    settings.threads = threads;
    korvane::solve_eigen_left(n, ar.data(), br.data(), yr.data(), w_rows.data(), work.data(),
                              scale.data(), pivots.data(), wr.data(), wi.data(), &ierr, settings);
    std::string out = "ierr " + std::to_string(ierr) + "\n";
    append_bits(out, wr.data(), n);
    append_bits(out, wi.data(), n);
    if (ierr != -1)
        return out;
    for (int i = 0; i < n; ++i)
        append_bits(out, br[i], n);
    korvane::condition_numbers(n, br.data(), yr.data(), wi.data(), anorm, cond.data(),
                               bound.data());
    out += "cond ";
    append_bits(out, cond.data(), n);
    out += "bound ";
    append_bits(out, bound.data(), n);
    for (int i = 0; i < n; ++i)
        append_bits(out, yr[i], n);
    return out;
}

// The same for the solve of the eigenvalues alone: "ierr k", wr and wi, which
// must be the first three lines of solve_bits to the bit.
inline std::string values_bits(int n, std::vector<double>& a, int threads = 1)
{
    std::vector<double*> ar(n);
    for (int i = 0; i < n; ++i)
        ar[i] = &a[static_cast<size_t>(i) * n];
    std::vector<double> scale(n), wr(n, std::numeric_limits<double>::quiet_NaN()), wi(wr);
    std::vector<int> pivots(n);
    int ierr = 0;
    korvane::SolveSettings settings;
    settings.threads = threads;
    korvane::solve_eigen(n, ar.data(), nullptr, scale.data(), pivots.data(), wr.data(), wi.data(),
                         false, &ierr, settings);
    std::string out = "ierr " + std::to_string(ierr) + "\n";
    append_bits(out, wr.data(), n);
    append_bits(out, wi.data(), n);
    return out;
}

// The first three lines of a solve_bits text: ierr, wr and wi.
inline std::string eigenvalue_lines(const std::string& bits)
{
    size_t end = 0;
    for (int line = 0; line < 3 && end != std::string::npos; ++line) {
        end = bits.find('\n', end);
        if (end != std::string::npos)
            ++end;
    }
    return bits.substr(0, end);
}

// FNV-1a, 64 bits: a short fingerprint of a long text.
inline uint64_t fnv1a(const std::string& s)
{
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

#endif
