// read_any_matrix: the first byte, looked at and left in the source, picks
// the reader.
#include "matrix_input.h"
#include "matrix_market.h"
#include "npy_file.h"

#include <ostream>
#include <string>

MatrixFormat format_of(std::streambuf& source)
{
    // sgetc looks at the byte without taking it, so the chosen reader still sees it as the start
    // of its own format. An empty source gives EOF, which matches neither test, so it goes to the
    // text reader.
    const std::streambuf::int_type first = source.sgetc();
    return first == '%' ? MatrixFormat::matrix_market : first == 0x93 ? MatrixFormat::npy : MatrixFormat::text;
}

ReadOutcome read_any_matrix_into(std::streambuf& source, std::ostream& messages, MatrixSink& sink,
                                 std::string* problem)
{
    // The text case breaks out of the switch and reaches the one text call below, so the switch
    // needs no return of its own for it.
    switch (format_of(source)) {
    case MatrixFormat::matrix_market:
        return read_matrix_market_into(source, messages, sink, problem);
    case MatrixFormat::npy:
        return read_npy_into(source, messages, sink, problem);
    case MatrixFormat::text:
        break;
    }
    return read_command_line_text_into(source, messages, sink, problem);
}

ReadOutcome read_any_matrix(std::streambuf& source, const char* name, std::ostream& messages, int* n,
                            OwnedMatrix* A, const MessageForm& form)
{
    std::string problem;
    const ReadOutcome outcome = read_in_memory(
        [&](MatrixSink& M) { return read_any_matrix_into(source, messages, M, &problem); }, form, n, A);
    // A no_memory failure has already been told on `messages` when the sink began, so only
    // not_a_matrix adds the source's name and the reader's problem here.
    if (outcome == ReadOutcome::not_a_matrix) {
        messages << form.line(std::string(name) + ": " + problem);
    }
    return outcome;
}
