// The recorded form of the golden corpus (tests/golden/): for a case
// recorded in full, its bits as korvane_dump prints them, in NAME.txt; for
// the others, a fingerprint of those bits, one "NAME FINGERPRINT" line each
// in fingerprints.txt. test_golden compares with them; korvane_record_golden
// (tools/record_golden.cpp) writes them.
#ifndef KORVANE_GOLDEN_FILES_H
#define KORVANE_GOLDEN_FILES_H

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "golden_corpus.h"
#include "solve_bits.h"

// The entries of a, row by row.
inline std::vector<double> rows_of(const TestMatrix& a)
{
    std::vector<double> rows(static_cast<size_t>(a.n()) * a.n());
    for (int i = 0; i < a.n(); ++i)
        for (int j = 0; j < a.n(); ++j)
            rows[static_cast<size_t>(i) * a.n() + j] = a[i][j];
    return rows;
}

// The bits of the default solve of c, with the eigenvectors.
inline std::string bits_of(const GoldenCase& c)
{
    std::vector<double> rows = rows_of(c.a);
    return solve_bits(c.a.n(), rows);
}

// What fingerprints.txt records of bits.
inline std::string fingerprint_of(const std::string& bits)
{
    char s[20];
    std::snprintf(s, sizeof s, "%016" PRIx64, fnv1a(bits));
    return s;
}

#endif
