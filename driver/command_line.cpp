// korvane_command_line: the run from a named file or standard input to a
// named file or standard output, the line that shows how far it has come,
// and its exit status.
#include "command_line.h"

#include "options.h"
#include "pipeline.h"
#include "progress_line.h"
#include "thread_count.h"

#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

namespace {

// The run as the progress line shows it, and the message and status of a
// solve that did not converge.
class CommandLineObserver : public RunObserver {
public:
    CommandLineObserver(const Options& options, ProgressLine& progress, std::ostream& messages)
        : options_(options), progress_(progress), messages_(messages)
    {
    }

    int status() const { return status_; }

    void reading() override
    {
        // A matrix typed on the terminal must not be overwritten by the line.
        const bool typed = options_.input.path == "-" && ::isatty(STDIN_FILENO) == 1;
        if (!typed) {
            progress_.start();
        }
        progress_.reading();
    }
    void read(int, Job*) override { progress_.start(); }
    void solving(int n) override { progress_.solving(n); }
    void solved(int ierr) override
    {
        if (ierr == -1) {
            return;
        }
        const std::string source = options_.input.path == "-" ? "standard input" : options_.input.path;
        messages_ << options_.output.message_form.line(
            source + ": ierr = " + std::to_string(ierr) +
            ": the QR iteration did not converge; the eigenvalues it did not reach are nan (null in JSON), and no "
            "eigenvectors " +
            (options_.job.condition ? "or condition numbers are" : "are") + " written.");
        status_ = exit_not_converged;
    }
    void conditioning() override { progress_.conditioning(); }
    void writing() override
    {
        // Results on a terminal must not have the line drawn into them.
        if (options_.output.path == "-" && ::isatty(STDOUT_FILENO) == 1) {
            progress_.stop();
        }
        progress_.writing();
    }

private:
    const Options& options_;
    ProgressLine& progress_;
    std::ostream& messages_;
    int status_ = exit_success;
};

} // namespace

int korvane_command_line(int argc, char** argv)
{
    Options options;
    int status = exit_usage;
    if (!parse_options(argc, argv, &options, &status)) {
        return status;
    }
    ProgressLine progress(!options.quiet && ::isatty(STDERR_FILENO) == 1, STDERR_FILENO, std::chrono::seconds(2));
    // Every message is held until the line is gone.
    std::ostringstream messages;
    messages.imbue(std::locale::classic());
    Job job = options.job;
    job.settings.threads = program_threads(options.threads);
    job.settings.progress = progress.progress();
    CommandLineObserver observer(options, progress, messages);

    switch (run_pipeline(options.input, job, options.output, messages, observer)) {
    case RunEnd::cannot_read:
        status = exit_input_failed;
        break;
    case RunEnd::no_memory:
        status = exit_no_memory;
        break;
    case RunEnd::cannot_write:
        status = exit_output_failed;
        break;
    case RunEnd::written:
        status = observer.status();
        break;
    }
    progress.stop();
    std::cerr << messages.str() << std::flush;
    return status;
}
