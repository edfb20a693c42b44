// korvane_command_line: the options, the run from a named file or standard
// input to a named file or standard output, and its exit status.
#include "command_line.h"

#include "arrays.h"
#include "matrix_input.h"
#include "progress_line.h"
#include "replace_file.h"
#include "results_format.h"
#include "spectrum_plot.h"
#include "thread_count.h"
#include "workspace.h"

#include "korvane_version.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
    std::string plot; // empty: no picture
    korvane::SortOrder sort = korvane::SortOrder::none;
    korvane::Phase phase = korvane::Phase::program;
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

    app.add_option("INPUT", r->input,
                   "The matrix file: the KorvaneIn.txt layout, Matrix Market or .npy, told apart by their content; - "
                   "reads standard input")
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
    std::string sort = "none";
    app.add_option("--sort", sort,
                   "none: the program's order (the default); real: by real part; magnitude: by modulus; both "
                   "ascending, a conjugate pair together")
        ->check(CLI::IsMember({"none", "real", "magnitude"}).description(""))
        ->type_name("none|real|magnitude");
    std::string phase = "program";
    app.add_option("--phase", phase,
                   "program: each eigenvector's sign or phase as it comes (the default); canonical: its largest "
                   "component real and positive")
        ->check(CLI::IsMember({"program", "canonical"}).description(""))
        ->type_name("program|canonical");
    app.add_option("--plot", r->plot, "The spectrum in the complex plane as an SVG picture too")
        ->check(CLI::Validator(
            [](std::string& name) {
                const std::string svg = ".svg";
                const bool named = name.size() > svg.size() && name.compare(name.size() - svg.size(), svg.size(), svg) == 0;
                return named ? std::string() : "the picture is SVG: name a FILE.svg";
            },
            ""))
        ->type_name("FILE.svg");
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
    r->sort = sort == "real"        ? korvane::SortOrder::real
              : sort == "magnitude" ? korvane::SortOrder::magnitude
                                    : korvane::SortOrder::none;
    r->phase = phase == "canonical" ? korvane::Phase::canonical : korvane::Phase::program;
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

// How the input is named in messages.
std::string input_name(const Request& r)
{
    return r.input == "-" ? "standard input" : r.input;
}

// A message of the dialogue's (an allocation failure) in the form of the
// command line's: "korvane: ", the text, no blank before the line end.
std::string usual_form(const std::string& dialogue_message)
{
    std::string text = dialogue_message;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? text : "korvane: " + text + "\n";
}

// A matrix read from the named file or from standard input, in whichever
// format its content shows; *status is set when there is none.
bool read_input(const Request& r, std::ostream& messages, int* n, Matrix* A, int* status)
{
    const std::string name = input_name(r);
    std::ostringstream allocation;
    std::string problem;
    ReadOutcome outcome;
    if (r.input == "-") {
        outcome = read_any_matrix(*std::cin.rdbuf(), allocation, n, A, &problem);
    } else {
        std::filebuf file;
        struct stat status_of {};
        // A folder opens for reading and fails only at the first read.
        const int error = stat(r.input.c_str(), &status_of) == 0 && S_ISDIR(status_of.st_mode) ? EISDIR
                          : file.open(r.input, std::ios::in | std::ios::binary) == nullptr ? errno
                                                                                          : 0;
        if (error != 0) {
            messages << "korvane: " << name << ": " << std::strerror(error) << "\n";
            *status = exit_input_failed;
            return false;
        }
        outcome = read_any_matrix(file, allocation, n, A, &problem);
    }
    switch (outcome) {
    case ReadOutcome::read:
        return true;
    case ReadOutcome::not_a_matrix:
        messages << "korvane: " << name << ": " << problem << "\n";
        *status = exit_input_failed;
        return false;
    case ReadOutcome::no_memory:
        break;
    }
    messages << usual_form(allocation.str());
    *status = exit_no_memory;
    return false;
}

// Whether path names the very file that standard output is (/dev/stdout,
// /dev/fd/1, or the file it was sent to), which is then written as
// standard output is.
bool is_standard_output(const std::string& path)
{
    struct stat named {};
    struct stat out {};
    return path == "-" || (stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
                           named.st_dev == out.st_dev && named.st_ino == out.st_ino);
}

// To standard output, or to the file path names: a regular file replaced
// whole, anything else written directly. Never over `input`.
WriteOutcome write_to(const std::string& path, const std::function<bool(std::streambuf&)>& produce,
                      const char* input)
{
    return is_standard_output(path) ? write_to_standard_output(produce) : write_output(path.c_str(), produce, input);
}

// Whether it was written; when not, the user is told.
bool report(WriteOutcome outcome, const std::string& path, std::ostream& messages)
{
    const std::string name = path == "-" ? "standard output" : path;
    switch (outcome) {
    case WriteOutcome::written:
        return true;
    case WriteOutcome::cannot_open:
        messages << "korvane: " << name << ": cannot be opened for writing\n";
        return false;
    case WriteOutcome::cannot_write:
        break;
    }
    messages << "korvane: " << name << ": cannot be written in full; an earlier file of the name stays as it was\n";
    return false;
}

// What the condition numbers need beyond the workspace: the left vectors,
// which are not written, the condition numbers and the error bounds.
struct ConditionArrays {
    Matrix Y = nullptr;
    double* condition = nullptr;
    double* error_bound = nullptr;
};

// All three for order n, or false with the user told which one could not be
// had and none held.
bool allocate_condition_arrays(int n, ConditionArrays* c, std::ostream& messages)
{
    c->Y = new_named_matrix(n, "Y", messages);
    c->condition = c->Y == nullptr ? nullptr : new_named_array<double>(n, "condition", messages);
    c->error_bound = c->condition == nullptr ? nullptr : new_named_array<double>(n, "error_bound", messages);
    if (c->error_bound != nullptr) {
        return true;
    }
    release_matrix(c->Y);
    delete[] c->condition;
    *c = ConditionArrays{};
    return false;
}

void release_condition_arrays(const ConditionArrays& c)
{
    release_matrix(c.Y);
    delete[] c.condition;
    delete[] c.error_bound;
}

// The phase and the order asked for, after a normal end of the solve: the
// vectors that are written, the condition numbers and the bounds move with
// their eigenvalues. pivots and scale, no longer needed, are the sort's
// workspace.
void arrange(const Request& r, int n, const Workspace& w, const ConditionArrays& c)
{
    if (r.vectors && r.phase == korvane::Phase::canonical) {
        korvane::canonical_phase(n, w.B, w.wi);
    }
    if (r.sort != korvane::SortOrder::none) {
        korvane::sort_eigenvalues(n, r.sort, w.wr, w.wi, r.vectors ? w.B : nullptr, nullptr, c.condition,
                                  c.error_bound, w.pivots, w.scale);
    }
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
    ConditionArrays c;
    std::ostringstream allocation;
    if (!allocate_workspace(n, A, &w, allocation)) {
        messages << usual_form(allocation.str());
        return exit_no_memory;
    }
    if (r.condition && !allocate_condition_arrays(n, &c, allocation)) {
        messages << usual_form(allocation.str());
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
    // The condition numbers need the right vectors, asked for or not.
    korvane::solve_eigen(n, w.A, w.B, w.scale, w.pivots, w.wr, w.wi, r.vectors || r.condition, &ierr, settings);
    const bool converged = ierr == -1;
    if (!converged) {
        messages << "korvane: " << input_name(r) << ": ierr = " << ierr
                 << ": the QR iteration did not converge; the eigenvalues it did not reach are nan (null in "
                    "JSON), and no eigenvectors "
                 << (r.condition ? "or condition numbers are" : "are") << " written.\n";
        status = exit_not_converged;
    }
    if (r.condition && converged) {
        progress.conditioning();
        // A and pivots are no longer needed: they are the stage's workspace.
        korvane::condition_numbers(n, w.B, w.wr, w.wi, anorm, w.A, w.pivots, c.Y, c.condition, c.error_bound);
    }
    if (converged) {
        arrange(r, n, w, c);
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
    const char* const input = r.input == "-" ? nullptr : r.input.c_str();
    bool written = report(write_to(r.output, produce, input), r.output, messages);
    if (!r.plot.empty()) {
        const std::string picture = spectrum_svg(results, input_name(r));
        const auto draw = [&](std::streambuf& sink) {
            const std::streamsize size = static_cast<std::streamsize>(picture.size());
            return sink.sputn(picture.data(), size) == size;
        };
        written = report(write_to(r.plot, draw, input), r.plot, messages) && written;
    }
    release_condition_arrays(c);
    release_workspace(w);
    return written ? status : exit_output_failed;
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
