// write_results: the results in their form, to a file or standard output.
#include "results_file.h"

#include "run_files.h"
#include "spectrum_plot.h"

#include <functional>
#include <iostream>
#include <string>
#include <utility>

namespace {

WriteOutcome write_to_standard_output(const std::function<bool(std::streambuf&)>& produce)
{
    // Going through std::cout's own buffer keeps these bytes in order with anything else already
    // printed through std::cout.
    std::streambuf& out = *std::cout.rdbuf();
    const bool produced = produce(out);
    // The flush is checked as well, because sputn can fill the buffer while the final write to the
    // descriptor fails. Either failure is reported as cannot_write, never cannot_open.
    return produced && out.pubsync() == 0 ? WriteOutcome::written : WriteOutcome::cannot_write;
}

// What writes `text` whole, for write_to.
std::function<bool(std::streambuf&)> text_of(std::string text)
{
    // The text is moved into the closure, so the returned function owns its copy and can outlive
    // the caller's string.
    return [text = std::move(text)](std::streambuf& sink) {
        const std::streamsize size = static_cast<std::streamsize>(text.size());
        // A short count from sputn, as when the sink fails partway, makes the whole write fail.
        return sink.sputn(text.data(), size) == size;
    };
}

// What `produce` writes, to `path` as `output` says, and whether it was
// written; when not, the user is told.
bool write_to(const Output& output, const std::string& path, const std::function<bool(std::streambuf&)>& produce,
              const char* keep_apart, int keep_apart_fd, std::ostream& messages)
{
    // Both programs' files are replaced under the process's guard.
    WriteGuard& guard = interrupt_safe_writes();
    // The dialogue treats only "-" as standard output and replaces any other path whole, reporting
    // failures in report_write's fixed words.
    if (!output.message_form.is_command_line()) {
        const WriteOutcome outcome = path == "-" ? write_to_standard_output(produce)
                                                 : write_replacing(guard, path.c_str(), produce, keep_apart, keep_apart_fd);
        return report_write(outcome, messages);
    }
    // The command line also takes a name that is standard output itself, such as /dev/stdout, as
    // standard output. Other paths go through write_output.
    const WriteOutcome outcome = is_standard_output(path)
                                     ? write_to_standard_output(produce)
                                     : write_output(guard, path.c_str(), produce, keep_apart, keep_apart_fd);
    const std::string name = path == "-" ? "standard output" : path;
    if (outcome != WriteOutcome::written) {
        // For example, a failed open of "out.txt" gives the line "out.txt: cannot be opened for
        // writing" in the command line's form.
        messages << output.message_form.line(name + ": " + write_failure(outcome));
        return false;
    }
    return true;
}

} // namespace

bool write_picture(const Output& output, const Results& results, const std::string& source, const char* keep_apart,
                   int keep_apart_fd, std::ostream& messages)
{
    return write_to(output, output.plot, text_of(spectrum_svg(results, source)), keep_apart, keep_apart_fd,
                    messages);
}

bool write_results(const Output& output, const Results& results, const char* keep_apart, int keep_apart_fd,
                   std::ostream& messages)
{
    // The lambda captures output and results by reference, so it is only used within this call.
    const auto produce = [&](std::streambuf& sink) {
        NumberWriter out(sink);
        out.set_digits(output.digits);
        if (output.form == ResultsForm::json) {
            write_results_json(out, results);
        } else {
            write_results_text(out, results);
        }
        // The write succeeds only if finish reports that everything written through NumberWriter
        // reached the sink.
        return out.finish();
    };
    if (!output.fingerprint) {
        return write_to(output, output.path, produce, keep_apart, keep_apart_fd, messages);
    }
    // The fingerprint line takes the place of results meant for standard
    // output, and follows results written elsewhere.
    const bool to_standard_output =
        output.path == "-" || (output.message_form.is_command_line() && is_standard_output(output.path));
    // Results meant for standard output are skipped because the fingerprint replaces them. A
    // failed results write stops before the fingerprint is written.
    if (!to_standard_output && !write_to(output, output.path, produce, keep_apart, keep_apart_fd, messages)) {
        return false;
    }
    // Both message forms send "-" to standard output, so the fingerprint line always lands there.
    return write_to(output, "-", text_of(results_fingerprint(results) + "\n"), keep_apart, keep_apart_fd, messages);
}

bool write_results_file(int n, const double* wr, const double* wi, korvane::Matrix B, bool with_vectors)
{
    // The file does not hold ierr.
    const Results results{n, 0, wr, wi, with_vectors ? B : nullptr};
    // These are the dialogue's fixed names: text results go to KorvaneRes.txt, KorvaneIn.txt is
    // kept apart, no descriptor is kept apart (-1), and messages go to standard output.
    return write_results(Output{"KorvaneRes.txt"}, results, "KorvaneIn.txt", -1, std::cout);
}

const char* write_failure(WriteOutcome outcome)
{
    // Any outcome other than cannot_open, written included, yields the second wording.
    return outcome == WriteOutcome::cannot_open ? "cannot be opened for writing" : "cannot be written in full";
}

bool report_write(WriteOutcome outcome, std::ostream& messages)
{
    switch (outcome) {
    case WriteOutcome::written:
        return true;
    case WriteOutcome::cannot_open:
        messages << "Cannot open the output file. \n";
        return false;
    case WriteOutcome::cannot_write:
        // Breaking out of the switch means an outcome outside the three named values is also
        // reported as a write failure.
        break;
    }
    messages << "Cannot write the output file. \n";
    return false;
}
