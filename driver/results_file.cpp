// write_results: the results in their form, to a file or standard output.
#include "results_file.h"

#include <functional>
#include <iostream>

namespace {

// The producer writes straight into cout's buffer and pubsync flushes it; only when both succeed
// is the outcome written, and this path never yields cannot_open.
WriteOutcome write_to_standard_output(const std::function<bool(std::streambuf&)>& produce)
{
    std::streambuf& out = *std::cout.rdbuf();
    const bool produced = produce(out);
    return produced && out.pubsync() == 0 ? WriteOutcome::written : WriteOutcome::cannot_write;
}

} // namespace

bool write_results(const Output& output, const Results& results, const char* keep_apart, int keep_apart_fd,
                   std::ostream& messages)
{
    // One producer serves both destinations; any form other than json is written as text, and
    // finish decides whether the whole output counts as produced.
    const auto produce = [&](std::streambuf& sink) {
        NumberWriter out(sink);
        out.set_digits(output.digits);
        if (output.form == ResultsForm::json) {
            write_results_json(out, results);
        } else {
            write_results_text(out, results);
        }
        return out.finish();
    };
    // A path of "-" means standard output; any other path is replaced whole through
    // write_replacing, which is told the input to keep apart.
    const WriteOutcome outcome = output.path == "-" ? write_to_standard_output(produce)
                                                    : write_replacing(output.path.c_str(), produce, keep_apart,
                                                                      keep_apart_fd);
    return report_write(outcome, messages);
}

// Fixed names, messages to standard output, and -1 as the keep-apart descriptor, so only the name
// KorvaneIn.txt is kept apart.
bool write_results_file(int n, const double* wr, const double* wi, korvane::Matrix B, bool with_vectors)
{
    // The file does not hold ierr.
    const Results results{n, 0, wr, wi, with_vectors ? B : nullptr};
    return write_results(Output{"KorvaneRes.txt"}, results, "KorvaneIn.txt", -1, std::cout);
}

bool report_write(WriteOutcome outcome, std::ostream& messages)
{
    // cannot_write, and any value outside the listed cases, reach the closing message.
    switch (outcome) {
    case WriteOutcome::written:
        return true;
    case WriteOutcome::cannot_open:
        messages << "Cannot open the output file. \n";
        return false;
    case WriteOutcome::cannot_write:
        break;
    }
    messages << "Cannot write the output file. \n";
    return false;
}
