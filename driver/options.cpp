// parse_options: the options, their help and their checks.
#include "options.h"

#include "number_text.h"

#include "korvane_version.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <limits>
#include <string>

namespace {

// Printed at the top of --help.
const char* const description =
    "Korvane: the eigenvalues and, with --vectors, the eigenvectors of a real general matrix;\n"
    "with --condition, how far each eigenvalue can be trusted.\n"
    "Run without arguments, korvane asks its questions and works on KorvaneIn.txt and KorvaneRes.txt.\n";

// Printed after the option list through app.footer.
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

} // namespace

bool parse_options(int argc, char** argv, Options* options, int* status)
{
    Options& o = *options;
    CLI::App app(description, "korvane");
    app.footer(exit_statuses);
    // --version prints this text by throwing CallForVersion, which is caught below.
    app.set_version_flag("--version", std::string("korvane ") + KORVANE_VERSION, "Print \"korvane \" and the version");
    // The width of the column of option names in --help.
    app.get_formatter()->column_width(30);

    // Required and positional. An empty type_name keeps a type placeholder out of the help line.
    app.add_option("INPUT", o.input.path, "The matrix file, in the KorvaneIn.txt format; - reads standard input")
        ->required()
        ->type_name("");
    app.add_option("-o,--output", o.output.path, "Where the results go; - (the default) is standard output")
        ->type_name("FILE");
    app.add_flag("-v,--vectors", o.job.vectors, "The eigenvectors too (default: eigenvalues only)");
    // Each check is explained by the option's own text, not by CLI11's.
    std::string format = "text";
    // The empty description on the check keeps CLI11's own text about the allowed values out of
    // the help, leaving only the option's text.
    app.add_option("--format", format, "text: the KorvaneRes.txt layout (the default); json: one object")
        ->check(CLI::IsMember({"text", "json"}).description(""))
        ->type_name("text|json");
    int digits = 0; // 0: the format's own, 15 for text and 17 for JSON
    app.add_option("--digits", digits, "Significant digits, 1 to 17; default 15 for text, 17 for json")
        ->check(CLI::Range(min_digits, max_digits).description(""))
        ->type_name("D");
    app.add_flag("--condition", o.job.condition, "Each eigenvalue's condition number and error bound too");
    app.add_flag("-q,--quiet", o.quiet, "Nothing on standard error but errors");
    std::string balancing = "classic";
    app.add_option("--balance", balancing, "The balancing before the reduction (default: classic)")
        ->check(CLI::IsMember({"classic", "careful", "none"}).description(""))
        ->type_name("classic|careful|none");
    // o.threads keeps its earlier value when --threads is absent. The range refuses 0 and
    // negatives.
    app.add_option("--threads", o.threads,
                   "At most N threads for the solve (default: one per core); every count gives the same bits")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()).description(""))
        ->type_name("N");

    // CallForHelp and CallForVersion are kinds of CLI::ParseError, so they must be caught before
    // it or they would be reported as errors.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        *status = app.exit(e);
        return false;
    } catch (const CLI::CallForVersion& e) {
        *status = app.exit(e);
        return false;
    } catch (const CLI::ParseError& e) {
        // Any other parse error gets a single korvane: line and the pointer to --help on standard
        // error.
        std::cerr << "korvane: " << e.what() << "\nTry 'korvane --help' for more information.\n";
        *status = exit_usage;
        return false;
    }
    // IsMember has already limited format to text or json, so anything but json is text.
    o.output.form = format == "json" ? ResultsForm::json : ResultsForm::text;
    // Without --digits, json gets max_digits and text gets results_digits. An explicit value wins
    // in either format.
    o.output.digits = digits != 0 ? digits : o.output.form == ResultsForm::json ? max_digits : results_digits;
    // After the IsMember check only classic can remain for the last branch.
    o.job.settings.balancing = balancing == "careful" ? korvane::Balancing::careful
                               : balancing == "none"  ? korvane::Balancing::none
                                                      : korvane::Balancing::classic;
    return true;
}
