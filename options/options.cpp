// parse_options: the options, their help and their checks.
#include "options.h"

#include "matrix_input.h"
#include "number_text.h"

#include "korvane_version.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace {

// The help opens with this text unless the front end gives its own description, which then
// replaces it whole.
const char* const description =
    "Korvane: the eigenvalues and, with --vectors, the eigenvectors of a real general matrix;\n"
    "with --condition, how far each eigenvalue can be trusted.\n"
    "Run without arguments, korvane asks its questions and works on KorvaneIn.txt and KorvaneRes.txt.\n";

// The footer printed after the options in the help. Its numbers are those of ExitStatus in
// options.h, so a change to one needs the same change to the other.
const char* const exit_statuses =
    "Exit status:\n"
    "  0  success\n"
    "  1  the input cannot be opened or read\n"
    "  2  the command line is wrong\n"
    "  3  the QR iteration did not converge (ierr > 0): the results are written,\n"
    "     the eigenvalues not reached as nan (text) or null (JSON), no eigenvectors\n"
    "     and no condition numbers\n"
    "  4  the output or the picture cannot be opened or written; an earlier FILE\n"
    "     stays as it was\n"
    "  5  memory for the arrays cannot be had\n";

} // namespace

bool parse_options(int argc, char** argv, Options* options, int* status, const FrontEnd& front_end)
{
    Options& o = *options;
    const std::string name = front_end.name;
    CLI::App app(front_end.description != nullptr ? front_end.description : description, name);
    app.footer(exit_statuses);
    // On --version, CLI11 throws CallForVersion with this line. For example "korvane " followed by
    // KORVANE_VERSION, under the front end's name.
    app.set_version_flag("--version", name + " " + KORVANE_VERSION, "Print \"" + name + " \" and the version");
    app.get_formatter()->column_width(30);

    app.add_option("INPUT", o.input.path,
                   "The matrix file: the KorvaneIn.txt layout, Matrix Market or .npy, told apart by their content; - "
                   "reads standard input")
        ->required()
        ->type_name("");
    app.add_option("-o,--output", o.output.path, "Where the results go; - (the default) is standard output")
        ->type_name("FILE");
    app.add_flag("-v,--vectors", o.job.vectors, "The eigenvectors too (default: eigenvalues only)");
    // Each check is explained by the option's own text, not by CLI11's.
    std::string format = "text";
    app.add_option("--format", format, "text: the KorvaneRes.txt layout (the default); json: one object")
        ->check(CLI::IsMember({"text", "json"}).description(""))
        ->type_name("text|json");
    int digits = 0; // 0: the format's own, 15 for text and 17 for JSON
    app.add_option("--digits", digits, "Significant digits, 1 to 17; default 15 for text, 17 for json")
        ->check(CLI::Range(min_digits, max_digits).description(""))
        ->type_name("D");
    app.add_flag("--condition", o.job.condition, "Each eigenvalue's condition number and error bound too");
    app.add_flag("--fingerprint", o.output.fingerprint,
                 "Print the fingerprint of the results, 32 hexadecimal digits, on standard output; "
                 "the results then go only to -o FILE");
    app.add_flag("-q,--quiet", o.quiet, "Nothing on standard error but errors");
    // The default is taken from the classic balancing's own name, so the help text and the parsed
    // default cannot disagree.
    std::string balancing = korvane::balancing_name(korvane::Balancing::classic);
    std::vector<std::string> balancing_names;
    std::string balancing_choices;
    for (const korvane::Balancing b : korvane::balancings) {
        balancing_names.emplace_back(korvane::balancing_name(b));
        // The choices are joined with bars in the order of korvane::balancings: with names A, B
        // and C the type reads A|B|C. The first name gets no bar before it.
        balancing_choices += (balancing_choices.empty() ? "" : "|") + balancing_names.back();
    }
    app.add_option("--balance", balancing, "The balancing before the reduction (default: " + balancing + ")")
        ->check(CLI::IsMember(balancing_names).description(""))
        ->type_name(balancing_choices);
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
    app.add_option("--plot", o.output.plot, "The spectrum in the complex plane as an SVG picture too")
        ->check(CLI::Validator(
            [](std::string& name) {
                const std::string svg = ".svg";
                const bool named =
                    name.size() > svg.size() && name.compare(name.size() - svg.size(), svg.size(), svg) == 0;
                return named ? std::string() : "the picture is SVG: name a FILE.svg";
            },
            ""))
        ->type_name("FILE.svg");
    app.add_option("--threads", o.threads,
                   "At most N threads for the solve (default: one per core); every count gives the same bits")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()).description(""))
        ->type_name("N");
    // adapt runs after korvane's options are declared and before the parse, so it can replace or
    // remove any of them.
    if (front_end.adapt) {
        front_end.adapt(app);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        *status = app.exit(e);
        return false;
    } catch (const CLI::CallForVersion& e) {
        *status = app.exit(e);
        return false;
    } catch (const CLI::ParseError& e) {
        // Other parse errors get this message under the front end's name rather than CLI11's own
        // exit output, and end with exit_usage.
        std::cerr << name << ": " << e.what() << "\nTry '" << name << " --help' for more information.\n";
        *status = exit_usage;
        return false;
    }
    // IsMember has already limited format to text or json, so any value other than json is text.
    o.output.form = format == "json" ? ResultsForm::json : ResultsForm::text;
    // With --digits 12 the result is 12. Without --digits (0), json takes max_digits and text
    // takes results_digits.
    o.output.digits = digits != 0 ? digits : o.output.form == ResultsForm::json ? max_digits : results_digits;
    o.job.sort = sort == "real"        ? korvane::SortOrder::real
                 : sort == "magnitude" ? korvane::SortOrder::magnitude
                                       : korvane::SortOrder::none;
    o.job.phase = phase == "canonical" ? korvane::Phase::canonical : korvane::Phase::program;
    // The command line's formats, and its messages, under the front end's name.
    o.input.reader = read_any_matrix;
    o.input.message_form = MessageForm::command_line(front_end.name);
    o.output.message_form = o.input.message_form;
    // The boolean result is not needed: IsMember accepted only names from korvane::balancings.
    korvane::balancing_of_name(balancing, &o.job.settings.balancing);
    return true;
}
