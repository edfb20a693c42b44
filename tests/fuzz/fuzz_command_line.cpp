// The command line on arbitrary arguments: the bytes, cut at each line end,
// are the arguments of korvane, run in a folder of its own that holds a
// matrix in each format, an earlier results file, links to them, to
// /dev/null and to standard output, and a folder. Whatever the options and
// names (--plot, -o, --fingerprint, INPUT as a file, a link or -), the run
// must end with one of the documented exit statuses, must never change the
// file its INPUT names, and a run that ends with a status that says nothing
// was written (1, 2, 4, 5) must leave the folder as it was; anything else
// aborts, and (in the fuzzing build) so does a sanitizer error or a leak. Standard input holds the matrix,
// standard output and standard error are discarded.
//
// The libFuzzer entry point of fuzz_command_line (scripts/fuzz.sh), and
// what the test suite replays on every input in
// tests/fuzz/corpus_command_line.
#include "command_line.h"
#include "options.h"
#include "../scratch_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// The few names with a slash that a run may use: every other name stays in
// the run's own folder, whatever the fuzzer splices together.
const std::set<std::string> names_with_a_slash = {
    "/dev/null", "/dev/stdout", "/nonexistent/p.svg", "folder/p.svg", "folder/../r.txt", "m.txt/p.svg",
    "missing/r.txt", "./r.txt", "./m.txt"};

// The arguments the bytes stand for; false when there are none, too many,
// one longer than a file name may be, or one that could name a file outside
// the folder.
bool arguments_of(const std::string& bytes, std::vector<std::string>* arguments)
{
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 200 || (line.find('/') != std::string::npos && names_with_a_slash.count(line) == 0)) {
            return false;
        }
        arguments->push_back(line);
    }
    return !arguments->empty() && arguments->size() <= 24;
}

// Takes everything written to it and keeps nothing.
class Discard : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

const char* const matrix_text = "3\n1 2 3\n-2 1 4\n0.5 -1 2\n";

// diag(3, -1) as a .npy file, little-endian doubles in C order.
std::string npy_matrix()
{
    // The header padded to 118 bytes, so that the data starts at 128.
    std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 2), }";
    header.resize(117, ' ');
    header += '\n';
    std::string file = std::string("\x93NUMPY\x01\x00\x76\x00", 10) + header;
    const double values[] = {3.0, 0.0, 0.0, -1.0};
    file.append(reinterpret_cast<const char*>(values), sizeof values);
    return file;
}

// The folder's entries, each with what it holds (a link: where it leads).
std::map<std::string, std::string> contents()
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
        const std::string name = entry.path().string();
        entries[name] = entry.is_symlink() ? std::filesystem::read_symlink(entry.path()).string()
                                           : read_file(entry.path()).value_or("");
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments{"korvane"};
    if (!arguments_of(std::string(reinterpret_cast<const char*>(data), size), &arguments)) {
        return -1; // not worth keeping in the corpus
    }
    std::vector<char*> argv;
    for (std::string& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(arguments.size());

    const ScratchFolder folder(ScratchFolder::current);
    write_file("m.txt", matrix_text);
    write_file("m.mtx", "%%MatrixMarket matrix array real general\n2 2\n3\n0\n0\n-1\n");
    write_file("X.npy", npy_matrix());
    write_file("r.txt", "results of an earlier run\n");
    std::filesystem::create_symlink("m.txt", "m-link.txt");
    std::filesystem::create_symlink("r.txt", "r-link.svg");
    std::filesystem::create_symlink("/dev/stdout", "stdout.svg");
    std::filesystem::create_symlink("/dev/null", "null.svg");
    std::filesystem::create_directory("folder");

    std::istringstream answers(matrix_text);
    Discard discard;
    std::streambuf* const previous_in = std::cin.rdbuf(answers.rdbuf());
    std::streambuf* const previous_out = std::cout.rdbuf(&discard);
    std::streambuf* const previous_err = std::cerr.rdbuf(&discard);
    // The INPUT as the run takes it, and what its file holds before.
    Options options;
    int parse_status = 0;
    const bool parsed = parse_options(argc, argv.data(), &options, &parse_status);
    const std::string input = parsed ? options.input.path : "-";
    const auto before = input == "-" ? std::nullopt : read_file(input);
    const auto folder_before = contents();
    const int status = korvane_command_line(argc, argv.data());
    std::cerr.rdbuf(previous_err);
    std::cout.rdbuf(previous_out);
    std::cin.rdbuf(previous_in);
    std::cin.clear();

    const bool documented = status >= exit_success && status <= exit_no_memory;
    const bool same_parse = parsed ? status != exit_usage : status == parse_status;
    const bool nothing_written = status != exit_success && status != exit_not_converged;
    if (!documented || !same_parse || (input != "-" && read_file(input) != before) ||
        (nothing_written && contents() != folder_before)) {
        std::abort();
    }
    return 0;
}
