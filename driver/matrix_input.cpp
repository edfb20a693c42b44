// read_any_matrix: the first byte, looked at and left in the source, picks
// the reader.
#include "matrix_input.h"
#include "matrix_market.h"
#include "npy_file.h"

ReadOutcome read_any_matrix(std::streambuf& source, std::ostream& messages, int* n, Matrix* A, std::string* problem)
{
    const std::streambuf::int_type first = source.sgetc();
    if (first == '%') {
        return read_matrix_market(source, messages, n, A, problem);
    }
    if (first == 0x93) {
        return read_npy(source, messages, n, A, problem);
    }
    return read_matrix_text(source, messages, n, A, problem);
}
