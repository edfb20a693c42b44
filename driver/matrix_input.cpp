// read_any_matrix: the first byte, looked at and left in the source, picks
// the reader.
#include "matrix_input.h"
#include "matrix_market.h"
#include "npy_file.h"

#include <ostream>
#include <string>

ReadOutcome read_any_matrix(std::streambuf& source, const char* name, std::ostream& messages, int* n,
                            OwnedMatrix* A)
{
    std::string problem;
    // sgetc looks without consuming, so the chosen reader still sees this byte. An empty source
    // gives eof, which matches neither test, so the text reader reports it.
    const std::streambuf::int_type first = source.sgetc();
    const ReadOutcome outcome = first == '%'    ? read_matrix_market(source, messages, n, A, &problem)
                                : first == 0x93 ? read_npy(source, messages, n, A, &problem)
                                                : read_command_line_text(source, messages, n, A, &problem);
    if (outcome == ReadOutcome::not_a_matrix) {
        // Only not_a_matrix is told here. The no_memory message has already gone to messages from
        // the allocation.
        messages << "korvane: " << name << ": " << problem << "\n";
    }
    return outcome;
}
