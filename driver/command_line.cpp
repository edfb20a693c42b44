// korvane_command_line: the options, the run from a named file or standard
// input to a named file or standard output, and its exit status.
#include "command_line.h"

#include "arrays.h"
#include "matrix_file.h"
#include "open_file.h"
#include "progress_line.h"
#include "replace_file.h"
#include "results_file.h"
#include "results_format.h"
#include "thread_count.h"
#include "workspace.h"

#include "korvane_version.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

namespace {

const char* const description =
    "Korvane: the eigenvalues and, with --vectors, the eigenvectors of a real general matrix;\n"
    "with --condition, how far each eigenvalue can be trusted.\n"
    "Run without arguments, korvane asks its questions and works on KorvaneIn.txt and KorvaneRes.txt.\n";

const char* const exit_statuses =
    "Exit status:\n"
    "  0  success\n"
    "  1  the input cannot be opened or read\n"
    "  2  the command line is wrong\n"
    "  3  the QR iteration did not converge (ierr > 0): the results are written,\n"
    "     the eigenvalues not reached as nan (text) or null (JSON), no eigenvectors\n"
    "     and no condition numbers\n"
    "  4  the output cannot be opened or written; an earlier FILE stays as it was\n"
    "  5  memory for the arrays cannot be had\n";

// What the command line asks for.
struct Request {
    std::string input;
    std::string output = "-";
    bool vectors = false;
    bool condition = false;
    bool json = false;
    int digits = 0; // 0: the format's own, 15 for text and 17 for JSON
    bool quiet = false;
    int threads = 0; // 0: not given
    korvane::SolveSettings settings;
};

// The parsed request, or the exit status when the run ends here (help,
// version, or a wrong command line).
bool parse(int argc, char** argv, Request* r, int* status)
{
    CLI::App app(description, "korvane");
    app.footer(exit_statuses);
    app.set_version_flag("--version", std::string("korvane ") + KORVANE_VERSION, "Print \"korvane \" and the version");
    app.get_formatter()->column_width(30);

    app.add_option("INPUT", r->input, "The matrix file, in the KorvaneIn.txt format; - reads standard input")
        ->required()
        ->type_name("");
    app.add_option("-o,--output", r->output, "Where the results go; - (the default) is standard output")
        ->type_name("FILE");
    app.add_flag("-v,--vectors", r->vectors, "The eigenvectors too (default: eigenvalues only)");
    // Each check is explained by the option's own text, not by CLI11's.
    std::string format = "text";
    app.add_option("--format", format, "text: the KorvaneRes.txt layout (the default); json: one object")
        ->check(CLI::IsMember({"text", "json"}).description(""))
        ->type_name("text|json");
    app.add_option("--digits", r->digits, "Significant digits, 1 to 17; default 15 for text, 17 for json")
        ->check(CLI::Range(min_digits, max_digits).description(""))
        ->type_name("D");
    app.add_flag("--condition", r->condition,
                 "Each eigenvalue's condition number and error bound too");
    app.add_flag("-q,--quiet", r->quiet, "Nothing on standard error but errors");
    std::string balancing = "classic";
    app.add_option("--balance", balancing, "The balancing before the reduction (default: classic)")
        ->check(CLI::IsMember({"classic", "careful", "none"}).description(""))
        ->type_name("classic|careful|none");
    app.add_option("--threads", r->threads,
                   "At most N threads for the solve (default: one per core); every count gives the same bits")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()).description(""))
        ->type_name("N");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        *status = app.exit(e);
        return false;
    } catch (const CLI::CallForVersion& e) {
        *status = app.exit(e);
        return false;
    } catch (const CLI::ParseError& e) {
        std::cerr << "korvane: " << e.what() << "\nTry 'korvane --help' for more information.\n";
        *status = exit_usage;
        return false;
    }
    r->json = format == "json";
    r->settings.balancing = balancing == "careful" ? korvane::Balancing::careful
                            : balancing == "none"  ? korvane::Balancing::none
                                                   : korvane::Balancing::classic;
    if (r->digits == 0) {
        r->digits = r->json ? max_digits : results_digits;
    }
    return true;
}

WriteOutcome write_to_standard_output(const std::function<bool(std::streambuf&)>& produce)
{
    std::streambuf& out = *std::cout.rdbuf();
    const bool produced = produce(out);
    return produced && out.pubsync() == 0 ? WriteOutcome::written : WriteOutcome::cannot_write;
}

// A matrix read from the named file or from standard input; *status is set
// when there is none.
bool read_input(const Request& r, std::ostream& messages, int* n, Matrix* A, int* status)
{
    ReadOutcome outcome;
    if (r.input == "-") {
        outcome = read_matrix(*std::cin.rdbuf(), "standard input", messages, n, A);
    } else {
        std::ifstream file;
        if (!open_file(file, r.input.c_str(), "Cannot open the input file.\n", messages)) {
            *status = exit_input_failed;
            return false;
        }
        outcome = read_matrix(*file.rdbuf(), r.input.c_str(), messages, n, A);
    }
    if (outcome == ReadOutcome::read) {
        return true;
    }
    *status = outcome == ReadOutcome::no_memory ? exit_no_memory : exit_input_failed;
    return false;
}

// What the condition numbers need beyond the workspace: the left vectors,
// which are not written, the workspace of their stages, the condition
// numbers and the error bounds.
struct ConditionArrays {
    Matrix Y = nullptr;
    Matrix W = nullptr;
    double* work = nullptr;
    double* condition = nullptr;
    double* error_bound = nullptr;
};

void release_condition_arrays(const ConditionArrays& c)
{
    release_matrix(c.Y);
    release_matrix(c.W);
    delete[] c.work;
    delete[] c.condition;
    delete[] c.error_bound;
}

// All of them for order n, or false with the user told which one could not
// be had and none held.
bool allocate_condition_arrays(int n, ConditionArrays* c, std::ostream& messages)
{
    c->Y = new_named_matrix(n, "Y", messages);
    c->W = c->Y == nullptr ? nullptr : new_named_matrix(n, "W", messages);
    // 2n doubles: with A of n x n held, 2n is far below the largest int.
    c->work = c->W == nullptr ? nullptr : new_named_array<double>(2 * n, "work", messages);
    c->condition = c->work == nullptr ? nullptr : new_named_array<double>(n, "condition", messages);
    c->error_bound = c->condition == nullptr ? nullptr : new_named_array<double>(n, "error_bound", messages);
    if (c->error_bound != nullptr) {
        return true;
    }
    release_condition_arrays(*c);
    *c = ConditionArrays{};
    return false;
}

// Solve and write, with the line that shows how far the run has come;
// every message is held in `messages` until the line is gone.
int run(const Request& r, ProgressLine& progress, std::ostream& messages)
{
    int status = exit_success;
    int n = 0;
    Matrix A = nullptr;
    // A matrix typed on the terminal must not be overwritten by the line.
    const bool typed = r.input == "-" && ::isatty(STDIN_FILENO) == 1;
    if (!typed) {
        progress.start();
    }
    progress.reading();
    if (!read_input(r, messages, &n, &A, &status)) {
        return status;
    }
    progress.start();
    Workspace w;
    if (!allocate_workspace(n, A, &w, messages)) {
        return exit_no_memory;
    }
    ConditionArrays c;
    if (r.condition && !allocate_condition_arrays(n, &c, messages)) {
        release_workspace(w);
        return exit_no_memory;
    }

    progress.solving(n);
    // The bounds scale with the norm of the matrix as read, which the solve
    // overwrites.
    double anorm = 0.0;
    if (r.condition) {
        korvane::frobenius_norm(n, w.A, &anorm);
    }
    korvane::SolveSettings settings = r.settings;
    settings.threads = program_threads(r.threads);
    settings.progress = progress.progress();
    int ierr = 0;
    // The condition numbers need the right and the left vectors, asked for or not.
    if (r.condition) {
        korvane::solve_eigen_left(n, w.A, w.B, c.Y, c.W, c.work, w.scale, w.pivots, w.wr, w.wi, &ierr, settings);
    } else {
        korvane::solve_eigen(n, w.A, w.B, w.scale, w.pivots, w.wr, w.wi, r.vectors, &ierr, settings);
    }
    const bool converged = ierr == -1;
    if (!converged) {
        messages << "ierr = " << ierr
                 << ": the QR iteration did not converge; the eigenvalues it did not reach are nan (null in "
                    "JSON), and no eigenvectors "
                 << (r.condition ? "or condition numbers are" : "are") << " written.\n";
        status = exit_not_converged;
    }
    if (r.condition && converged) {
        progress.conditioning();
        korvane::condition_numbers(n, w.B, c.Y, w.wi, anorm, c.condition, c.error_bound);
    }

    progress.writing();
    Results results{n, ierr, w.wr, w.wi, r.vectors && converged ? w.B : nullptr};
    if (r.condition && converged) {
        results.condition = c.condition;
        results.error_bound = c.error_bound;
    }
    const auto produce = [&](std::streambuf& sink) {
        NumberWriter out(sink);
        out.set_digits(r.digits);
        if (r.json) {
            write_results_json(out, results);
        } else {
            write_results_text(out, results);
        }
        return out.finish();
    };
    const WriteOutcome written =
        r.output == "-" ? write_to_standard_output(produce)
                        : write_replacing(r.output.c_str(), produce, r.input == "-" ? nullptr : r.input.c_str());
    release_condition_arrays(c);
    release_workspace(w);
    return report_write(written, messages) ? status : exit_output_failed;
}

} // namespace

int korvane_command_line(int argc, char** argv)
{
    Request r;
    int status = exit_usage;
    if (!parse(argc, argv, &r, &status)) {
        return status;
    }
    ProgressLine progress(!r.quiet && ::isatty(STDERR_FILENO) == 1, STDERR_FILENO, std::chrono::seconds(2));
    std::ostringstream messages;
    messages.imbue(std::locale::classic());
    status = run(r, progress, messages);
    progress.stop();
    std::cerr << messages.str() << std::flush;
    return status;
}
