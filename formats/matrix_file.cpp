// The reader of the text format, as the dialogue and as the command line
// read it, and the file or standard input it reads.
#include "matrix_file.h"

#include "number_text.h"
#include "open_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Where the layout is read for: the dialogue, which tells a fault its own
// way on `messages`, takes an order of 2 or more and ignores what follows the
// last entry; or the command line, which tells a fault with its line in
// *problem, takes an order of 1, and refuses anything after the last entry.
struct Rules {
    bool command_line;
    const char* name;
    std::string* problem;
};

// Tells the fault at the scanner's line; for the dialogue, `told` on
// messages instead.
ReadOutcome refuse(const Rules& rules, const NumberScanner& numbers, std::ostream& messages, const std::string& told,
                   const std::string& what)
{
    if (rules.command_line) {
        *rules.problem = "line " + std::to_string(numbers.line()) + ": " + what;
    } else {
        messages << told;
    }
    return ReadOutcome::not_a_matrix;
}

ReadOutcome read_text(std::streambuf& source, const Rules& rules, std::ostream& messages, MatrixSink& sink)
{
    NumberScanner numbers(source, NumberScanner::default_block, rules.command_line);

    // The order is a whole number on its own: 3.0 or 2e1 would otherwise
    // read as 3 or 2 and the rest of the token as the first entry.
    int order = 0;
    const int least = rules.command_line ? 1 : 2;
    if (!numbers.read_int(&order) || !numbers.at_token_end() || order < least) {
        return refuse(rules, numbers, messages, "Invalid dimension entered. Program terminated. \n",
                      "expected the order N, a whole number from 1 up, then the N x N entries row by row");
    }

    if (!sink.begin(order, SinkOrder::rows, Mirror::none, messages)) {
        return ReadOutcome::no_memory;
    }

    for (int i = 0; i < order; ++i) {
        double* const row = sink.line(i);
        for (int j = 0; j < order; ++j) {
            // The command line tells the end of the file from a token that
            // is no number. The last entry, like the order, must stand
            // alone: of "4,5" the 4 would be read and the rest ignored with
            // what follows the matrix, where in any other place the ",5" is
            // the next entry.
            const bool ended = rules.command_line && numbers.at_end();
            const bool last = i == order - 1 && j == order - 1;
            if (ended || !numbers.read_double(&row[j]) || (last && !numbers.at_token_end())) {
                // A short file or a token that is no number must not let the
                // run go on with entries the user never gave.
                const long long m = order;
                const std::string entry = "ntry " + std::to_string(i * m + j + 1) + " (row " + std::to_string(i + 1) +
                                          ", column " + std::to_string(j + 1) + ")";
                return refuse(rules, numbers, messages,
                              "E" + entry + " of " + rules.name +
                                  " is missing or is not a number. Program terminated. \n",
                              ended ? "the file ends before e" + entry + " of " + std::to_string(m * m)
                                    : "e" + entry + " is not a number");
            }
        }
    }
    // A wrong N would silently solve another matrix.
    if (rules.command_line && !numbers.at_end()) {
        return refuse(rules, numbers, messages, "",
                      "more numbers than N x N: is N right? (N = " + std::to_string(order) + ")");
    }

    sink.end();
    return ReadOutcome::read;
}

ReadOutcome read_text_in_memory(std::streambuf& source, const Rules& rules, std::ostream& messages, int* n,
                                OwnedMatrix* A, const MessageForm& form)
{
    return read_in_memory([&](MatrixSink& M) { return read_text(source, rules, messages, M); }, form, n, A);
}

} // namespace

ReadOutcome read_matrix_text(std::streambuf& source, const char* name, std::ostream& messages, int* n,
                             OwnedMatrix* A, const MessageForm& form)
{
    return read_text_in_memory(source, Rules{false, name, nullptr}, messages, n, A, form);
}

ReadOutcome read_command_line_text(std::streambuf& source, std::ostream& messages, int* n, OwnedMatrix* A,
                                   std::string* problem)
{
    return read_text_in_memory(source, Rules{true, "", problem}, messages, n, A, MessageForm::command_line());
}

ReadOutcome read_command_line_text_into(std::streambuf& source, std::ostream& messages, MatrixSink& sink,
                                        std::string* problem)
{
    return read_text(source, Rules{true, "", problem}, messages, sink);
}

ReadOutcome read_matrix_from(const char* path, MatrixReader reader, std::ostream& messages, int* n,
                             OwnedMatrix* A, const MessageForm& form)
{
    if (std::strcmp(path, "-") == 0) {
        return reader(*std::cin.rdbuf(), "standard input", messages, n, A, form);
    }
    std::ifstream file;
    std::ostringstream unused;
    errno = 0;
    if (!open_file(file, path, "Cannot open the input file.\n", form.is_command_line() ? unused : messages)) {
        if (form.is_command_line()) {
            // A folder opens and fails at the first read, with EISDIR.
            messages << form.line(std::string(path) + ": " + std::strerror(errno != 0 ? errno : EIO));
        }
        return ReadOutcome::cannot_open;
    }
    return reader(*file.rdbuf(), path, messages, n, A, form);
}

bool read_matrix_file(int* n, korvane::Matrix* A)
{
    OwnedMatrix M;
    if (read_matrix_from("KorvaneIn.txt", read_matrix_text, std::cout, n, &M) != ReadOutcome::read) {
        return false;
    }
    *A = M.release();
    return true;
}
