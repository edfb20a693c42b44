// One of the command line's readers of other formats on arbitrary bytes:
// read_matrix_market when built with KORVANE_FUZZ_MATRIX_MARKET, read_npy
// when built with KORVANE_FUZZ_NPY. Whatever the bytes, the reader must come
// back; a matrix it gives must hold finite numbers only, and a refusal must
// be one line. Anything else aborts, and (in the fuzzing build) so does a
// sanitizer error or a leak.
//
// The libFuzzer entry point of fuzz_matrix_market and fuzz_npy
// (scripts/fuzz.sh), and what the test suite replays on every input in
// tests/fuzz/corpus_matrix_market and tests/fuzz/corpus_npy.
#include "arrays.h"
#include "matrix_market.h"
#include "npy_file.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// A file that declares a large order and holds it whole is the readers'
// normal work at a cost that grows as its square; the tests cover large
// orders. Larger declared orders are skipped: any run of more than two
// digits in the size line of a Matrix Market file, or in the header of a
// .npy file, whatever it stands for.
bool declares_a_small_order(const std::string& bytes)
{
#if defined(KORVANE_FUZZ_NPY)
    const std::string header = bytes.substr(0, 256);
#else
    // The first line after the banner that is neither blank nor a comment.
    std::istringstream lines(bytes);
    std::string header;
    std::getline(lines, header);
    while (std::getline(lines, header)) {
        const std::size_t first = header.find_first_not_of(" \t\r\v\f");
        if (first != std::string::npos && header[first] != '%') {
            break;
        }
    }
#endif
    int digits = 0;
    for (const char c : header) {
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        if (digits > 2) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!declares_a_small_order(bytes)) {
        return -1; // not worth keeping in the corpus
    }
    std::stringbuf source(bytes);
    std::ostringstream messages;
    std::string problem;
    int n = 0;
    OwnedMatrix A;
#if defined(KORVANE_FUZZ_NPY)
    const ReadOutcome outcome = read_npy(source, messages, &n, &A, &problem);
#else
    const ReadOutcome outcome = read_matrix_market(source, messages, &n, &A, &problem);
#endif
    if (outcome == ReadOutcome::read) {
        if (n < 1 || !A) {
            std::abort();
        }
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                if (!std::isfinite(A[i][j])) {
                    std::abort();
                }
            }
        }
    } else if (outcome == ReadOutcome::not_a_matrix && (problem.empty() || problem.find('\n') != std::string::npos)) {
        std::abort();
    }
    return 0;
}
