// The command line as a script meets it: the built program as a separate
// process, standard input and output as pipes, standard error a pipe or a
// terminal, the exit status and every byte of what it wrote compared.
#include "console_text.h"
#include "progress_line.h"
#include "scratch_folder.h"

#include "korvane.hpp"
#include "korvane_fingerprint.hpp"
#include "korvane_progress.h"
#include "korvane_version.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Far beyond any run of these tests, also on a loaded machine.
constexpr unsigned hang_limit_seconds = 60;

// One run of the program: its arguments, what standard input holds (a pipe),
// and how the rest of its world is set up.
struct Invocation {
    Invocation(std::vector<std::string> arguments, std::string standard_input = "")
        : args(std::move(arguments)), input(std::move(standard_input))
    {
    }
    std::vector<std::string> args;
    std::string input;
    // Held back from standard input until `pause` has passed, which makes a
    // run as long as a test needs.
    std::string input_after_pause;
    std::chrono::milliseconds pause{0};
    bool errors_on_terminal = false;  // standard error a pseudo-terminal, else a pipe
    bool output_on_terminal = false;  // standard output that terminal too (no line-end translation)
    std::string input_file;           // nonempty: standard input is this file of the folder, not the pipe
    std::string output_file;          // nonempty: standard output is this file of the folder, appended to
    bool output_full = false;         // standard output /dev/full, else a pipe
    rlim_t address_space = 0;         // nonzero: a limit that makes large allocations fail
    rlim_t file_size_limit = 0;       // nonzero: the largest file the program may write
};

struct Outcome {
    int status = -1; // the exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Write what is due, read what has come; false once every descriptor is done.
class Pump {
public:
    void add_reader(int fd, std::string* into) { readers_.push_back({fd, into}); }

    bool step(int* writer, const std::string& data, std::size_t* written, int timeout_ms)
    {
        std::vector<pollfd> fds;
        for (const Reader& r : readers_) {
            if (r.fd >= 0) {
                fds.push_back({r.fd, POLLIN, 0});
            }
        }
        const bool writing = *writer >= 0 && *written < data.size();
        if (writing) {
            fds.push_back({*writer, POLLOUT, 0});
        }
        if (fds.empty()) {
            return false;
        }
        if (poll(fds.data(), fds.size(), timeout_ms) <= 0) {
            return true;
        }
        for (const pollfd& p : fds) {
            if (p.revents == 0) {
                continue;
            }
            if (writing && p.fd == *writer) {
                const ssize_t n = write(*writer, data.data() + *written, data.size() - *written);
                if (n > 0) {
                    *written += static_cast<std::size_t>(n);
                } else {
                    *written = data.size(); // the program has stopped reading
                }
                continue;
            }
            for (Reader& r : readers_) {
                if (r.fd == p.fd) {
                    char buffer[65536];
                    const ssize_t n = read(r.fd, buffer, sizeof buffer);
                    if (n > 0) {
                        r.into->append(buffer, static_cast<std::size_t>(n));
                    } else {
                        // End of a pipe, or EIO once a terminal's other side has closed.
                        close(r.fd);
                        r.fd = -1;
                    }
                }
            }
        }
        return true;
    }

private:
    struct Reader {
        int fd;
        std::string* into;
    };
    std::vector<Reader> readers_;
};

// Runs the program in `folder` as the invocation says.
Outcome run(const fs::path& folder, const Invocation& how)
{
    int in[2], out[2], err[2] = {-1, -1};
    if (pipe(in) != 0 || pipe(out) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    int terminal = -1;
    std::string terminal_name;
    if (how.errors_on_terminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return {};
        }
        terminal_name = ptsname(terminal);
        // Results on the terminal arrive as the program wrote them.
        termios modes {};
        if (how.output_on_terminal && tcgetattr(terminal, &modes) == 0) {
            modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            tcsetattr(terminal, TCSANOW, &modes);
        }
    } else if (pipe(err) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    std::vector<char*> argv{const_cast<char*>(KORVANE_EXE)};
    for (const std::string& a : how.args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const std::string input_path = how.input_file.empty() ? "" : (folder / how.input_file).string();
    const std::string output_path = how.output_file.empty() ? "" : (folder / how.output_file).string();

    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int err_fd = how.errors_on_terminal ? open(terminal_name.c_str(), O_RDWR | O_NOCTTY) : err[1];
        const int out_fd = how.output_full          ? open("/dev/full", O_WRONLY)
                           : how.output_on_terminal ? err_fd
                           : !output_path.empty()   ? open(output_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644)
                                                    : out[1];
        const int in_fd = input_path.empty() ? in[0] : open(input_path.c_str(), O_RDONLY);
        if (err_fd < 0 || out_fd < 0 || in_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
            chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        for (int fd = 3; fd < 256; ++fd) {
            close(fd);
        }
        const rlimit memory{how.address_space, how.address_space};
        const rlimit file_size{how.file_size_limit, how.file_size_limit};
        if ((how.address_space != 0 && setrlimit(RLIMIT_AS, &memory) != 0) ||
            (how.file_size_limit != 0 && setrlimit(RLIMIT_FSIZE, &file_size) != 0)) {
            _exit(126);
        }
        alarm(hang_limit_seconds);
        execv(KORVANE_EXE, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (err[1] >= 0) {
        close(err[1]);
    }
    Outcome outcome;
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return outcome;
    }
    // The program may stop reading at any point: a write then fails rather
    // than ending this process.
    signal(SIGPIPE, SIG_IGN);
    Pump pump;
    pump.add_reader(out[0], &outcome.out);
    pump.add_reader(how.errors_on_terminal ? terminal : err[0], &outcome.err);
    int writer = in[1];
    std::size_t written = 0;
    const auto held_until = std::chrono::steady_clock::now() + how.pause;
    bool rest_sent = how.input_after_pause.empty();
    std::string data = how.input;
    for (;;) {
        if (written == data.size() && writer >= 0) {
            if (!rest_sent && std::chrono::steady_clock::now() >= held_until) {
                data += how.input_after_pause;
                rest_sent = true;
            } else if (rest_sent) {
                close(writer);
                writer = -1;
            }
        }
        if (!pump.step(&writer, data, &written, 20) && writer < 0) {
            break;
        }
        // A terminal's reading side sees no end while this process holds it
        // open; the program's exit is the end.
        if (how.errors_on_terminal && writer < 0) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                while (pump.step(&writer, data, &written, 50)) {
                    // drain what the terminal still holds
                    pollfd p{terminal, POLLIN, 0};
                    if (poll(&p, 1, 0) <= 0) {
                        break;
                    }
                }
                if (WIFEXITED(status)) {
                    outcome.status = WEXITSTATUS(status);
                }
                close(out[0]);
                close(terminal);
                return outcome;
            }
        }
    }
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    } else {
        ADD_FAILURE() << "the program did not exit normally";
    }
    return outcome;
}

// diag(3, -1): balancing isolates both rows, so the results are exact.
const std::string diagonal = "2\n3 0\n0 -1\n";
const std::string diagonal_values = "The eigenvalues are:\n\n3 + 0i \n-1 + 0i \n\n";
const std::string diagonal_vectors = diagonal_values + "The eigenvector Matrix is:\n\n1   0   \n0   1   \n\n";

// The bundled example: a complex pair, then a real eigenvalue; the results
// file of the dialogue, with and without eigenvectors.
const std::string example = "3\n1 2 3\n-2 1 4\n0.5 -1 2\n";
const std::string example_values = "The eigenvalues are:\n\n"
                                   "0.611663291481728 + 2.78012402863343i \n"
                                   "0.611663291481728 + -2.78012402863343i \n"
                                   "2.77667341703655 + 0i \n\n";
const std::string example_vectors = example_values +
                                    "The eigenvector Matrix is:\n\n"
                                    "0.165116278182828   0.585239550268421   0.878705908189888   \n"
                                    "-0.641234267783758   0.40435905013755   0.0729524971783473   \n"
                                    "-0.136230237544217   -0.192314789475484   0.471756144705745   \n\n";

// Entries too wide for any scaling: the QR stage stops with ierr = 3 before
// it has found any eigenvalue.
const std::string not_converging = "3\n"
                                   "0 6.81e114 5.35e-94\n"
                                   "1.72e288 2.24e213 2.78e248\n"
                                   "5.43e144 1.05e242 2.46e-234\n";
const std::string not_converging_message = "korvane: not_converging.txt: ierr = 3: the QR iteration did not "
                                           "converge; the eigenvalues it did "
                                           "not reach are nan (null in JSON), and no eigenvectors are written.\n";

const std::string usage_hint = "Try 'korvane --help' for more information.\n";

// A folder of its own for each run, holding the files a case names.
class Folder {
public:
    Folder() = default;
    const fs::path& path() const { return scratch_.path(); }
    void put(const std::string& name, const std::string& content) const { write_file(path() / name, content); }
    std::optional<std::string> get(const std::string& name) const { return read_file(path() / name); }
    Outcome run(const Invocation& how) const { return ::run(path(), how); }

private:
    ScratchFolder scratch_;
};

// One command line, the files it finds, and what must come of it.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input; // standard input
    int status;
    std::string out;
    std::string err;
    // A file that must then hold exactly this (name, content; no content:
    // the file must not exist).
    std::optional<std::pair<std::string, std::optional<std::string>>> file = std::nullopt;
};

void expect_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder folder;
        folder.put("diagonal.txt", diagonal);
        folder.put("example.txt", example);
        folder.put("not_converging.txt", not_converging);
        fs::create_directory(folder.path() / "folder");
        const Outcome o = folder.run({c.args, c.input});
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
        if (c.file) {
            EXPECT_EQ(folder.get(c.file->first), c.file->second);
        }
    }
}

TEST(CommandLine, EachOptionDoesWhatItSays)
{
    expect_cases({
        {"eigenvalues only, to standard output", {"diagonal.txt"}, "", 0, diagonal_values, ""},
        {"-v", {"-v", "diagonal.txt"}, "", 0, diagonal_vectors, ""},
        {"--vectors", {"diagonal.txt", "--vectors"}, "", 0, diagonal_vectors, ""},
        {"standard input", {"-v", "-"}, diagonal, 0, diagonal_vectors, ""},
        {"-o FILE", {"-v", "-o", "results.txt", "diagonal.txt"}, "", 0, "", "", {{"results.txt", diagonal_vectors}}},
        {"--output=FILE", {"--output=results.txt", "diagonal.txt"}, "", 0, "", "", {{"results.txt", diagonal_values}}},
        {"-o - is standard output", {"-o", "-", "diagonal.txt"}, "", 0, diagonal_values, ""},
        {"standard input to a file", {"-", "-o", "r.txt"}, diagonal, 0, "", "", {{"r.txt", diagonal_values}}},
        {"--format text", {"--format", "text", "diagonal.txt"}, "", 0, diagonal_values, ""},
        {"-q", {"-q", "-v", "diagonal.txt"}, "", 0, diagonal_vectors, ""},
        {"--quiet", {"--quiet", "diagonal.txt"}, "", 0, diagonal_values, ""},
        // No balancing, or a careful one, leaves a diagonal matrix as it is.
        {"--balance none", {"--balance", "none", "-v", "diagonal.txt"}, "", 0, diagonal_vectors, ""},
        {"--balance careful", {"--balance=careful", "diagonal.txt"}, "", 0, diagonal_values, ""},
        {"--balance classic", {"--balance", "classic", "diagonal.txt"}, "", 0, diagonal_values, ""},
        {"--threads 2", {"--threads", "2", "-v", "diagonal.txt"}, "", 0, diagonal_vectors, ""},
        {"--version", {"--version"}, "", 0, "korvane "s + KORVANE_VERSION + "\n", ""},
        // An earlier file of the name is replaced, also by a shorter one.
        {"the example as the results file shows it", {"-v", "example.txt"}, "", 0, example_vectors, ""},
        {"the example, eigenvalues only", {"example.txt", "--digits", "15"}, "", 0, example_values, ""},
    });
}

TEST(CommandLine, HelpListsUsageOptionsAndExitStatuses)
{
    for (const char* flag : {"-h", "--help"}) {
        SCOPED_TRACE(flag);
        const Folder folder;
        const Outcome o = folder.run({{flag}});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        EXPECT_NE(o.out.find("Usage: korvane [OPTIONS] INPUT"), std::string::npos) << o.out;
        for (const char* option : {"-o,--output FILE", "-v,--vectors", "--format text|json", "--digits D", "-q,--quiet",
                                   "--version", "--balance classic|careful|none", "--threads N", "--condition",
                                   "--fingerprint", "--sort none|real|magnitude", "--phase program|canonical",
                                   "--plot FILE.svg", "Matrix Market or .npy"}) {
            EXPECT_NE(o.out.find(option), std::string::npos) << option;
        }
        for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  ", "\n  4  ", "\n  5  "}) {
            EXPECT_NE(o.out.find(status), std::string::npos) << "exit status" << status;
        }
    }
}

// Each way the command line can be wrong: status 2, nothing on standard
// output, and on standard error one line naming the problem and the hint.
TEST(CommandLine, RefusesAWrongCommandLine)
{
    struct Wrong {
        std::vector<std::string> args;
        const char* named; // what the message must name
    };
    const Wrong cases[] = {
        {{"--frobnicate", "diagonal.txt"}, "--frobnicate"},
        {{"-x", "diagonal.txt"}, "-x"},
        {{"-v"}, "INPUT"},
        {{"--digits", "18", "diagonal.txt"}, "--digits"},
        {{"--digits", "0", "diagonal.txt"}, "--digits"},
        {{"--digits", "-1", "diagonal.txt"}, "--digits"},
        {{"--digits", "seven", "diagonal.txt"}, "--digits"},
        {{"--digits", "diagonal.txt"}, "--digits"},
        {{"--format", "xml", "diagonal.txt"}, "--format"},
        {{"--balance", "wild", "diagonal.txt"}, "--balance"},
        {{"--threads", "0", "diagonal.txt"}, "--threads"},
        {{"diagonal.txt", "example.txt"}, "example.txt"},
        {{"-o", "diagonal.txt"}, "INPUT"},
    };
    for (const Wrong& c : cases) {
        std::string line;
        for (const std::string& a : c.args) {
            line += a + " ";
        }
        SCOPED_TRACE(line);
        const Folder folder;
        folder.put("diagonal.txt", diagonal);
        const Outcome o = folder.run({c.args});
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        const std::size_t end = o.err.find('\n');
        ASSERT_NE(end, std::string::npos) << o.err;
        EXPECT_EQ(o.err.substr(0, 9), "korvane: ");
        EXPECT_NE(o.err.substr(0, end).find(c.named), std::string::npos) << o.err;
        EXPECT_EQ(o.err.substr(end + 1), usage_hint);
        EXPECT_EQ(folder.get("diagonal.txt"), diagonal) << "nothing written";
    }
}

std::string missing_entry(const std::string& source, int line, int entry, int row, int column, int of = 0)
{
    const std::string which = "entry " + std::to_string(entry) + " (row " + std::to_string(row) + ", column " +
                              std::to_string(column) + ")";
    return "korvane: " + source + ": line " + std::to_string(line) + ": " +
           (of == 0 ? which + " is not a number\n" : "the file ends before " + which + " of " + std::to_string(of) + "\n");
}

// The input cannot be opened or read: status 1, one line on standard error
// naming the input and the reason, and no output at all.
TEST(CommandLine, ReportsAnInputItCannotRead)
{
    const std::string invalid = ": expected the order N, a whole number from 1 up, then the N x N entries row by row\n";
    const std::string in = "korvane: standard input: line ";
    expect_cases({
        {"no such file", {"missing.txt"}, "", 1, "", "korvane: missing.txt: No such file or directory\n"},
        {"no such file, output to a file", {"missing.txt", "-o", "r.txt"}, "", 1, "",
         "korvane: missing.txt: No such file or directory\n", {{"r.txt", std::nullopt}}},
        {"a folder", {"folder"}, "", 1, "", "korvane: folder: Is a directory\n"},
        {"order of 0", {"-"}, "0\n", 1, "", in + "1" + invalid},
        {"empty standard input", {"-"}, "", 1, "", in + "1" + invalid},
        {"a word for the order, after blank lines", {"-"}, "\n\nthree\n", 1, "", in + "3" + invalid},
        {"an order that is no whole number", {"-", "-v"}, "3.0\n1 2 3\n-2 1 4\n0.5 -1 2\n", 1, "", in + "1" + invalid},
        {"entry missing on standard input", {"-"}, "3\n1 2 3\n4 5 6\n", 1, "",
         missing_entry("standard input", 4, 7, 3, 1, 9)},
        {"entry that is a word", {"-", "--format", "json"}, "2\n1 2\nthree 4\n", 1, "",
         missing_entry("standard input", 3, 3, 2, 1)},
        // With a wrong N the rest would be another matrix.
        {"more numbers than N x N", {"-", "-o", "r.txt"}, "2\n1 2\n3 4\n\n5\n", 1, "",
         in + "5: more numbers than N x N: is N right? (N = 2)\n", {{"r.txt", std::nullopt}}},
        {"the last entry not standing alone", {"-"}, "2\n1 2\n3 4,5\n", 1, "",
         missing_entry("standard input", 3, 4, 2, 2)},
        {"a word after the last entry", {"-"}, "2\n1 2\n3 4 end\n", 1, "",
         in + "3: more numbers than N x N: is N right? (N = 2)\n"},
        {"Matrix Market, the line and what was expected", {"-"},
         "%%MatrixMarket matrix coordinate real general\n3 3 1\n4 1 1\n", 1, "",
         in + "3: row '4' is not a whole number from 1 to 3\n"},
        {"complex Matrix Market", {"-"}, "%%MatrixMarket matrix array complex general\n1 1\n1 0\n", 1, "",
         in + "1: the matrix is complex (complex general): korvane solves real matrices; expected real, integer or "
              "pattern\n"},
        {".npy, the header field", {"-"}, std::string("\x93NUMPY\x01\x00\x11\x00", 10) + "{'shape': (2,)} \n", 1, "",
         "korvane: standard input: header field 'descr' is missing\n"},
    });
    // The message names the file as the command line does.
    const Folder folder;
    folder.put("short.txt", "2\n1 2 3\n");
    fs::create_directory(folder.path() / "sub");
    folder.put("sub/short.txt", "2\n1\n");
    EXPECT_EQ(folder.run({{"short.txt"}}).err, missing_entry("short.txt", 3, 4, 2, 2, 4));
    EXPECT_EQ(folder.run({{"sub/short.txt"}}).err, missing_entry("sub/short.txt", 3, 2, 1, 2, 4));
}

TEST(CommandLine, ReportsAConvergenceFailureAndStillWritesTheResults)
{
    const std::string values = "The eigenvalues are:\n\nnan + nani \nnan + nani \nnan + nani \n\n";
    // The fingerprint of what was written: ierr and the NaNs, no vectors.
    const std::string fingerprint = "b6be03f7358f4b849a679ac2c1665413";
    const std::string json = "{\n  \"n\": 3,\n  \"ierr\": 3,\n  \"fingerprint\": \"" + fingerprint +
                             "\",\n  \"eigenvalues\": [\n"
                             "    [null, null],\n    [null, null],\n    [null, null]\n  ]\n}\n";
    expect_cases({
        {"eigenvalues only", {"not_converging.txt"}, "", 3, values, not_converging_message},
        {"eigenvectors asked for, none written", {"-v", "not_converging.txt"}, "", 3, values, not_converging_message},
        {"quiet still reports it", {"-q", "-v", "not_converging.txt"}, "", 3, values, not_converging_message},
        {"JSON", {"--format", "json", "-v", "not_converging.txt"}, "", 3, json, not_converging_message},
        {"--fingerprint", {"--fingerprint", "-v", "not_converging.txt"}, "", 3, fingerprint + "\n",
         not_converging_message},
    });
}

std::string cannot_write(const std::string& name)
{
    return "korvane: " + name + ": cannot be written in full\n";
}

TEST(CommandLine, ReportsAnOutputItCannotWrite)
{
    expect_cases({
        {"a folder in the place of the file", {"-o", "folder", "diagonal.txt"}, "", 4, "",
         "korvane: folder: cannot be opened for writing\n"},
        // A device is written directly, every write checked.
        {"a full device", {"-o", "/dev/full", "-v", "example.txt"}, "", 4, "", cannot_write("/dev/full")},
        // Written over its own input, the matrix would be lost.
        {"the input itself", {"-o", "diagonal.txt", "diagonal.txt"}, "", 4, "",
         "korvane: diagonal.txt: cannot be opened for writing\n", {{"diagonal.txt", diagonal}}},
        {"the input through another name", {"-o", "./diagonal.txt", "-v", "diagonal.txt"}, "", 4, "",
         "korvane: ./diagonal.txt: cannot be opened for writing\n", {{"diagonal.txt", diagonal}}},
        // The convergence failure is told, but the lost output decides.
        {"both", {"-o", "/dev/full", "not_converging.txt"}, "", 4, "",
         not_converging_message + cannot_write("/dev/full")},
        // Found before the solve: the results are not written either.
        {"the picture", {"--plot", "folder/missing/x.svg", "diagonal.txt"}, "", 4, "",
         "korvane: folder/missing/x.svg: cannot be opened for writing\n"},
    });
    // Standard input that is the output file, however it is named: the
    // matrix would be lost, as through a link to a named input. From another
    // file it is read and written as any input.
    struct Redirected {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
        const char* written; // the file that then holds the results
    };
    const Redirected redirected[] = {
        {"the same name", {"-", "-o", "m.txt"}, 4, "korvane: m.txt: cannot be opened for writing\n", nullptr},
        {"another name", {"-", "-o", "./m.txt"}, 4, "korvane: ./m.txt: cannot be opened for writing\n", nullptr},
        {"a link to it", {"-", "-o", "link.txt"}, 4, "korvane: link.txt: cannot be opened for writing\n", nullptr},
        {"another file", {"-", "-o", "r.txt"}, 0, "", "r.txt"},
    };
    for (const Redirected& c : redirected) {
        SCOPED_TRACE(c.name);
        const Folder redirect;
        redirect.put("m.txt", diagonal);
        fs::create_symlink("m.txt", redirect.path() / "link.txt");
        Invocation how{c.args};
        how.input_file = "m.txt";
        const Outcome o = redirect.run(how);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(redirect.get("m.txt"), diagonal);
        if (c.written != nullptr) {
            EXPECT_EQ(redirect.get(c.written), diagonal_values);
        }
    }

    // Another user's link in a sticky folder that everybody may write is
    // not followed (the tests run as root, which may give it away).
    {
        const Folder shared;
        shared.put("m.txt", diagonal);
        shared.put("victim.txt", "the victim's own contents\n");
        fs::create_directory(shared.path() / "tmp");
        fs::create_symlink("../victim.txt", shared.path() / "tmp" / "results.txt");
        if (lchown((shared.path() / "tmp" / "results.txt").c_str(), geteuid() + 4321, static_cast<gid_t>(-1)) == 0) {
            ASSERT_EQ(chmod((shared.path() / "tmp").c_str(), 01777), 0);
            const Outcome o = shared.run({{"m.txt", "-o", "tmp/results.txt"}});
            EXPECT_EQ(o.status, 4);
            EXPECT_EQ(o.err, "korvane: tmp/results.txt: cannot be opened for writing\n");
            EXPECT_EQ(shared.get("victim.txt"), "the victim's own contents\n");
        }
    }

    // Standard output on a full device.
    const Folder folder;
    folder.put("example.txt", example);
    Invocation how{{"example.txt"}};
    how.output_full = true;
    const Outcome o = folder.run(how);
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, cannot_write("standard output"));

    // A file that outgrows the size limit part way: an earlier file of that
    // name stays as it was, and no new file is left beside it.
    const std::string earlier = "results of an earlier run\n";
    folder.put("results.txt", earlier);
    Invocation limited{{"-v", "-o", "results.txt", "example.txt"}};
    limited.file_size_limit = 100;
    const Outcome cut = folder.run(limited);
    EXPECT_EQ(cut.status, 4);
    EXPECT_EQ(cut.err, cannot_write("results.txt"));
    EXPECT_EQ(folder.get("results.txt"), earlier);
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder.path())) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"example.txt", "results.txt"}));
}

// Every file a run touches, its input, its results, the fingerprint line and
// the picture, is checked against the others before the input is read: no
// two may be one file, under one name or two, through a link or as standard
// input or output, but for a device such as /dev/null; and every output must
// be one that can be written, in a folder that is there. A refused run writes
// nothing at all, and an earlier results file stays as it was.
TEST(CommandLine, ChecksEveryFileOfTheRunBeforeReadingIt)
{
    const std::string earlier = "results of an earlier run\n";
    const auto refused = [](const std::string& name) { return "korvane: " + name + ": cannot be opened for writing\n"; };
    struct Run {
        const char* name;
        std::vector<std::string> args;
        std::string input;       // standard input, a pipe
        const char* input_file;  // or standard input this file of the folder
        const char* output_file; // standard output appended to this file of the folder
        int status;
        std::string err;
        std::string results;     // what r.txt holds after the run
        std::vector<const char*> absent = {}; // files the run must not have made
    };
    const Run runs[] = {
        {"the picture over the results", {"--plot", "old.svg", "-o", "old.svg", "m.txt"}, "", nullptr, nullptr, 4,
         refused("old.svg"), earlier},
        {"the picture a link to the results", {"-o", "r.txt", "--plot", "r-link.svg", "m.txt"}, "", nullptr, nullptr,
         4, refused("r-link.svg"), earlier},
        {"both new, one name", {"-o", "new.svg", "--plot", "new.svg", "m.txt"}, "", nullptr, nullptr, 4,
         refused("new.svg"), earlier, {"new.svg"}},
        {"both new, two names", {"-o", "new.svg", "--plot", "folder/../new.svg", "m.txt"}, "", nullptr, nullptr, 4,
         refused("folder/../new.svg"), earlier, {"new.svg"}},
        {"the picture in no folder", {"--plot", "/nonexistent/p.svg", "-o", "r.txt", "m.txt"}, "", nullptr, nullptr,
         4, refused("/nonexistent/p.svg"), earlier},
        {"the picture in a file", {"-o", "new.txt", "--plot", "m.txt/p.svg", "m.txt"}, "", nullptr, nullptr, 4,
         refused("m.txt/p.svg"), earlier, {"new.txt"}},
        {"the picture over the input", {"--plot", "m-link.svg", "m.txt"}, "", nullptr, nullptr, 4,
         refused("m-link.svg"), earlier},
        {"the picture on standard output beside the results", {"--plot", "p.svg", "m.txt"}, "", nullptr, "p.svg", 4,
         refused("p.svg"), earlier},
        {"the picture on standard output beside the fingerprint",
         {"--fingerprint", "-o", "new.txt", "--plot", "stdout.svg", "m.txt"}, "", nullptr, nullptr, 4,
         refused("stdout.svg"), earlier, {"new.txt"}},
        {"standard output the input", {"m.txt"}, "", nullptr, "m.txt", 4, refused("standard output"), earlier},
        {"standard output the input on standard input", {"-"}, "", "m.txt", "m.txt", 4, refused("standard output"),
         earlier},
        {"the output before an input that is not a matrix", {"-o", "folder/missing/r.txt", "-"}, "not a matrix",
         nullptr, nullptr, 4, refused("folder/missing/r.txt"), earlier},
        {"a device takes both", {"-o", "/dev/null", "--plot", "null.svg", "m.txt"}, "", nullptr, nullptr, 0, "",
         earlier},
        {"apart, both written", {"-o", "r.txt", "--plot", "folder/p.svg", "m.txt"}, "", nullptr, nullptr, 0, "",
         diagonal_values},
    };
    for (const Run& c : runs) {
        SCOPED_TRACE(c.name);
        const Folder folder;
        folder.put("m.txt", diagonal);
        folder.put("r.txt", earlier);
        folder.put("old.svg", earlier);
        fs::create_directory(folder.path() / "folder");
        fs::create_symlink("r.txt", folder.path() / "r-link.svg");
        fs::create_symlink("m.txt", folder.path() / "m-link.svg");
        fs::create_symlink("/dev/stdout", folder.path() / "stdout.svg");
        fs::create_symlink("/dev/null", folder.path() / "null.svg");
        Invocation how{c.args, c.input};
        how.input_file = c.input_file != nullptr ? c.input_file : "";
        how.output_file = c.output_file != nullptr ? c.output_file : "";
        const Outcome o = folder.run(how);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(folder.get("m.txt"), diagonal);
        EXPECT_EQ(folder.get("r.txt"), c.results);
        EXPECT_EQ(folder.get("old.svg"), earlier);
        for (const char* name : c.absent) {
            EXPECT_FALSE(fs::exists(folder.path() / name)) << name;
        }
        if (c.status == 0) {
            EXPECT_EQ(folder.get("folder/p.svg").has_value(), c.results == diagonal_values);
        }
    }
}

// Huge orders under the sanitizers cost their bookkeeping far more than the
// program itself, and address-space limits leave the address sanitizer no
// room.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_ADDRESS_SANITIZER() GTEST_SKIP() << "needs the address space the address sanitizer takes"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER() static_cast<void>(0)
#endif

TEST(CommandLine, ReportsMemoryItCannotHave)
{
    SKIP_UNDER_ADDRESS_SANITIZER();
    // Under 1 GiB of address space the row pointers for an order of a
    // thousand million (8 GB) cannot be had. A of order 3000 (72 MB) fits
    // under 104 MiB, B as large again does not.
    std::string order_3000 = "3000\n";
    for (int i = 0; i < 3000; ++i) {
        for (int j = 0; j < 3000; ++j) {
            order_3000 += i == j ? "2 " : "0 ";
        }
        order_3000 += '\n';
    }
    // With --condition, the left vectors Y as large again do not fit under
    // 175 MiB, and nothing is solved without them.
    struct Limit {
        std::string matrix;
        rlim_t address_space;
        std::vector<std::string> args;
        const char* message;
    };
    const Limit cases[] = {
        {"1000000000\n1 2 3 4\n", rlim_t{1} << 30, {}, "korvane: Allocation for A failed.\n"},
        {order_3000, rlim_t{104} << 20, {}, "korvane: Allocation for columns of B failed.\n"},
        {order_3000, rlim_t{175} << 20, {"--condition"}, "korvane: Allocation for columns of Y failed.\n"},
    };
    for (const Limit& c : cases) {
        SCOPED_TRACE(c.message);
        const Folder folder;
        std::vector<std::string> args{"-", "-o", "results.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Invocation how{args, c.matrix};
        how.address_space = c.address_space;
        const Outcome o = folder.run(how);
        EXPECT_EQ(o.status, 5);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.message);
        EXPECT_FALSE(fs::exists(folder.path() / "results.txt"));
    }
}

// Without arguments the program is still the dialogue, to the byte.
TEST(CommandLine, WithoutArgumentsIsTheDialogue)
{
    using namespace console_text;
    const Folder folder;
    folder.put("KorvaneIn.txt", example);
    const Outcome o = folder.run({{}, "y\ny\n"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, banner + second_question + normal_end + done + closing_pause);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(folder.get("KorvaneRes.txt"), example_vectors);
}

// The numbers of a text or JSON output, in the order written, with the text
// around them: each number stands as '#' there.
struct Numbers {
    std::vector<std::string> numbers;
    std::string skeleton;
};

Numbers split_numbers(const std::string& text)
{
    Numbers r;
    std::size_t i = 0;
    const auto starts_number = [&](std::size_t k) {
        const char c = text[k];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            return true;
        }
        return (c == '-' || c == 'n') && k + 1 < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[k + 1])) || text.compare(k, 3, "nan") == 0);
    };
    while (i < text.size()) {
        if (starts_number(i) && (i == 0 || !std::isalpha(static_cast<unsigned char>(text[i - 1])))) {
            std::size_t end = i + 1;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                         ((text[end] == '-' || text[end] == '+') && text[end - 1] == 'e'))) {
                ++end;
            }
            // "2.5i" in the text layout: the i is the layout's.
            if (text[end - 1] == 'i' && text.compare(end - 3, 3, "nan") != 0) {
                --end;
            }
            r.numbers.push_back(text.substr(i, end - i));
            r.skeleton += '#';
            i = end;
        } else {
            r.skeleton += text[i++];
        }
    }
    return r;
}

double parse_double(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    EXPECT_TRUE(in && in.peek() == EOF) << text;
    return value;
}

int significant_digits(const std::string& number)
{
    int digits = 0;
    bool leading = true;
    for (const char c : number.substr(0, number.find('e'))) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            continue;
        }
        leading = leading && c == '0';
        digits += leading ? 0 : 1;
    }
    return digits;
}

// A random matrix, its entries written so that they read back exactly.
struct RandomMatrix {
    int n;
    std::vector<double> a;
    std::string file;
};

RandomMatrix random_matrix(int n, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    RandomMatrix m{n, {}, std::to_string(n) + "\n"};
    // Every third matrix graded over sixty orders of magnitude.
    const bool graded = random() % 3 == 0;
    for (int k = 0; k < n * n; ++k) {
        const double value = graded ? std::ldexp(entry(random), exponent(random)) : entry(random);
        m.a.push_back(value);
        char text[40];
        std::snprintf(text, sizeof text, "%.17g ", value);
        m.file += text;
    }
    return m;
}

// Every value printed, read back, against the double that was computed: the
// library's solve gives the program's numbers bit for bit.
std::vector<double> computed_values(const korvane::Eigensystem& e)
{
    std::vector<double> values;
    for (int j = 0; j < e.n(); ++j) {
        values.push_back(e.wr()[j]);
        values.push_back(e.wi()[j]);
    }
    values.insert(values.end(), e.vectors().begin(), e.vectors().end());
    return values;
}

TEST(CommandLine, SeventeenDigitsGiveBackEveryDouble)
{
    std::mt19937_64 random(14);
    for (int n : {2, 3, 5, 8, 13, 21, 34}) {
        SCOPED_TRACE(n);
        const RandomMatrix m = random_matrix(n, random);
        const korvane::Eigensystem e = korvane::solve(n, m.a, true);
        ASSERT_TRUE(e.converged());
        const Folder folder;
        folder.put("m.txt", m.file);
        const Outcome o = folder.run({{"-v", "--digits", "17", "m.txt"}});
        ASSERT_EQ(o.status, 0) << o.err;
        const Numbers printed = split_numbers(o.out);
        const std::vector<double> exact = computed_values(e);
        ASSERT_EQ(printed.numbers.size(), exact.size());
        for (std::size_t k = 0; k < exact.size(); ++k) {
            const double back = parse_double(printed.numbers[k]);
            EXPECT_TRUE(back == exact[k] && std::signbit(back) == std::signbit(exact[k]))
                << printed.numbers[k] << " reads back as another double than " << std::hexfloat << exact[k];
        }
    }
}

// Other digit counts change the number of significant digits and nothing
// else: the same layout, each value rounded to D digits.
TEST(CommandLine, DigitsChangeOnlyTheDigits)
{
    const Folder folder;
    folder.put("example.txt", example);
    const Outcome reference = folder.run({{"-v", "--digits", "17", "example.txt"}});
    const Numbers exact = split_numbers(reference.out);
    ASSERT_EQ(exact.numbers.size(), 6u + 9u);
    for (int digits = 1; digits <= 17; ++digits) {
        SCOPED_TRACE(digits);
        const Outcome o = folder.run({{"-v", "--digits", std::to_string(digits), "example.txt"}});
        ASSERT_EQ(o.status, 0);
        const Numbers printed = split_numbers(o.out);
        EXPECT_EQ(printed.skeleton, exact.skeleton);
        ASSERT_EQ(printed.numbers.size(), exact.numbers.size());
        for (std::size_t k = 0; k < exact.numbers.size(); ++k) {
            const double value = parse_double(exact.numbers[k]);
            const double rounded = parse_double(printed.numbers[k]);
            EXPECT_LE(significant_digits(printed.numbers[k]), digits) << printed.numbers[k];
            if (value != 0) {
                // Within half a unit of the last digit written.
                const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(value))) - digits + 1);
                EXPECT_LE(std::fabs(rounded - value), 0.5 * unit * (1 + 1e-12)) << printed.numbers[k];
            } else {
                EXPECT_EQ(rounded, 0.0);
            }
        }
    }
    // At 15 digits, exactly the results file of the dialogue.
    EXPECT_EQ(folder.run({{"-v", "--digits", "15", "example.txt"}}).out, example_vectors);
    // A few by hand.
    EXPECT_EQ(folder.run({{"--digits", "1", "example.txt"}}).out,
              "The eigenvalues are:\n\n0.6 + 3i \n0.6 + -3i \n3 + 0i \n\n");
    EXPECT_EQ(folder.run({{"--digits", "4", "example.txt"}}).out,
              "The eigenvalues are:\n\n0.6117 + 2.78i \n0.6117 + -2.78i \n2.777 + 0i \n\n");
}

TEST(CommandLine, WritesJsonForTheDiagonal)
{
    // The fingerprint, of the eigenvalues alone or of them and the vectors.
    const auto head = [](const char* fingerprint) {
        return "{\n  \"n\": 2,\n  \"ierr\": -1,\n  \"fingerprint\": \""s + fingerprint +
               "\",\n  \"eigenvalues\": [\n    [3, 0],\n    [-1, 0]\n  ]";
    };
    expect_cases({
        {"eigenvalues", {"--format", "json", "diagonal.txt"}, "", 0, head("4d9a4bd84965e2b51cac2c62804c8bca") + "\n}\n",
         ""},
        {"eigenvectors", {"--format=json", "-v", "diagonal.txt"}, "", 0,
         head("bb80f87f878e348dd2eaceec5f7d9144") +
             ",\n  \"eigenvectors\": [\n    [[1, 0], [0, 0]],\n    [[0, 0], [1, 0]]\n  ]\n}\n",
         ""},
    });
}

// Each eigenvalue's condition number kappa = 1 / |y^H x| and error bound
// 2^-52 |A|_F kappa, after the eigenvalue on its line in text and as two
// arrays in JSON; without --condition the output is as it always was (the
// cases above).
TEST(CommandLine, ConditionNumbersBesideEachEigenvalue)
{
    // [[a, b], [0, c]]: kappa = sqrt(1 + (b / (a - c))^2) for both, here
    // sqrt(1 + 9/16) = 1.25, and the bound 2^-52 sqrt(35) 1.25.
    const std::string triangular = "2\n1 3\n0 5\n";
    const std::string triangular_text = "The eigenvalues, condition numbers and error bounds are:\n\n"
                                        "1 + 0i   1.25   1.6420419976791489e-15\n"
                                        "5 + 0i   1.25   1.6420419976791489e-15\n\n";
    // With b = 100 the eigenvalues are far more sensitive than their
    // distance suggests: kappa = sqrt(1 + 100^2).
    const std::string steep_text = "The eigenvalues, condition numbers and error bounds are:\n\n"
                                   "1 + 0i   100.005   2.22111e-12\n"
                                   "2 + 0i   100.005   2.22111e-12\n\n";
    // A normal matrix, a rotation: kappa = 1 for both of the pair i, -i, to
    // the rounding of the unit vectors (1 + 2^-52), and the bound
    // 2^-52 sqrt(2) kappa.
    const std::string rotation = "2\n0 1\n-1 0\n";
    // The left vectors follow in the form of the right ones; the
    // fingerprint covers the right ones only when they are written.
    const auto rotation_json = [](const char* fingerprint) {
        return "{\n  \"n\": 2,\n  \"ierr\": -1,\n  \"fingerprint\": \""s + fingerprint +
               "\",\n"
               "  \"eigenvalues\": [\n    [0, 1],\n    [0, -1]\n  ],\n"
               "  \"condition\": [\n    1.0000000000000002,\n    1.0000000000000002\n  ],\n"
               "  \"error_bound\": [\n    3.1401849173675508e-16,\n"
               "    3.1401849173675508e-16\n  ]";
    };
    const std::string rotation_vectors = ",\n  \"eigenvectors\": [\n"
                                         "    [[0.70710678118654746, 0], [0, 0.70710678118654746]],\n"
                                         "    [[0.70710678118654746, -0], [0, -0.70710678118654746]]\n  ]";
    const std::string rotation_left = ",\n  \"left_vectors\": [\n"
                                      "    [[0, -0.70710678118654746], [0.70710678118654746, -0]],\n"
                                      "    [[0, 0.70710678118654746], [0.70710678118654746, 0]]\n  ]";
    // A Jordan block is defective: kappa is infinite, in text inf and in
    // JSON, which has no infinity, null.
    const std::string jordan = "2\n2 1\n0 2\n";
    const std::string jordan_text = "The eigenvalues, condition numbers and error bounds are:\n\n"
                                    "2 + 0i   inf   inf\n2 + 0i   inf   inf\n\n";
    const std::string jordan_json = "{\n  \"n\": 2,\n  \"ierr\": -1,\n"
                                    "  \"fingerprint\": \"3c1f6175879e3f654dc62db55c25d0cf\",\n"
                                    "  \"eigenvalues\": [\n    [2, 0],\n    [2, 0]\n  ],\n"
                                    "  \"condition\": [\n    null,\n    null\n  ],\n"
                                    "  \"error_bound\": [\n    null,\n    null\n  ],\n"
                                    "  \"left_vectors\": [\n    [[5.0000000000000011e-18, 0], [-1, 0]],\n"
                                    "    [[0, 0], [1, 0]]\n  ]\n}\n";
    // diag(3, -1): kappa 1, the bound 2^-52 sqrt(10); the eigenvectors
    // asked for come after, as without --condition.
    const std::string diagonal_conditioned = "The eigenvalues, condition numbers and error bounds are:\n\n"
                                             "3 + 0i   1   7.0216669371534e-16\n"
                                             "-1 + 0i   1   7.0216669371534e-16\n\n";
    const std::string vectors_block = diagonal_vectors.substr(diagonal_values.size());
    // No vectors after a convergence failure, so no condition numbers: the
    // output is what it is without --condition.
    const std::string failed_values = "The eigenvalues are:\n\nnan + nani \nnan + nani \nnan + nani \n\n";
    const std::string failed_json = "{\n  \"n\": 3,\n  \"ierr\": 3,\n"
                                    "  \"fingerprint\": \"b6be03f7358f4b849a679ac2c1665413\",\n  \"eigenvalues\": [\n"
                                    "    [null, null],\n    [null, null],\n    [null, null]\n  ]\n}\n";
    const std::string failed_message = "korvane: not_converging.txt: ierr = 3: the QR iteration did not converge; "
                                       "the eigenvalues it did not "
                                       "reach are nan (null in JSON), and no eigenvectors or condition numbers "
                                       "are written.\n";
    expect_cases({
        {"upper triangular, text", {"--condition", "--digits", "17", "-"}, triangular, 0, triangular_text, ""},
        {"upper triangular, large b", {"--condition", "--digits", "6", "-"}, "2\n1 100\n0 2\n", 0, steep_text, ""},
        {"normal, JSON", {"--format", "json", "--condition", "-"}, rotation, 0,
         rotation_json("f1ffebd02fdee701928b3e10ac1c0f95") + rotation_left + "\n}\n", ""},
        {"normal, JSON with vectors", {"--format", "json", "--condition", "-v", "-"}, rotation, 0,
         rotation_json("3b9c9e4b1cfc891282f9652d97cbe84e") + rotation_vectors + rotation_left + "\n}\n", ""},
        {"Jordan block, text", {"--condition", "-"}, jordan, 0, jordan_text, ""},
        {"Jordan block, JSON", {"--condition", "--format=json", "-"}, jordan, 0, jordan_json, ""},
        {"with the eigenvectors", {"-v", "--condition", "diagonal.txt"}, "", 0,
         diagonal_conditioned + vectors_block, ""},
        {"to a file, quietly", {"-q", "--condition", "-o", "r.txt", "diagonal.txt"}, "", 0, "", "",
         {{"r.txt", diagonal_conditioned}}},
        {"convergence failure, text", {"--condition", "-v", "not_converging.txt"}, "", 3, failed_values,
         failed_message},
        {"convergence failure, JSON", {"--condition", "--format", "json", "not_converging.txt"}, "", 3, failed_json,
         failed_message},
    });
}

// On random matrices, with and without --vectors, the condition numbers and
// bounds read back as the library's doubles (null where those are infinite),
// and asking for them leaves the eigenvalues and vectors as they were.
TEST(CommandLine, ConditionNumbersAreTheLibrarys)
{
    std::mt19937_64 random(1515);
    for (int n : {3, 8, 20}) {
        SCOPED_TRACE(n);
        const RandomMatrix m = random_matrix(n, random);
        korvane::Options options;
        options.want_condition = true;
        const korvane::Eigensystem e = korvane::solve(n, m.a, options);
        ASSERT_TRUE(e.converged());
        const Folder folder;
        folder.put("m.txt", m.file);
        // With the eigenvectors, and without them (-q in the place of -v).
        for (const char* vectors : {"-v", "-q"}) {
            const Outcome plain = folder.run({{"--format", "json", vectors, "m.txt"}});
            const Outcome o = folder.run({{"--format", "json", "--condition", vectors, "m.txt"}});
            ASSERT_EQ(o.status, 0) << o.err;
            nlohmann::json j = nlohmann::json::parse(o.out);
            for (const char* member : {"condition", "error_bound"}) {
                const std::vector<double>& exact = std::string(member) == "condition" ? e.condition() : e.error_bound();
                const auto& printed = j.at(member);
                ASSERT_EQ(printed.size(), exact.size());
                for (std::size_t k = 0; k < exact.size(); ++k) {
                    if (std::isinf(exact[k])) {
                        EXPECT_TRUE(printed[k].is_null()) << member << " " << k;
                    } else {
                        EXPECT_EQ(printed[k].get<double>(), exact[k]) << member << " " << k;
                    }
                }
                j.erase(member);
            }
            // The left vectors and the fingerprint that covers them come
            // with the condition numbers.
            EXPECT_TRUE(j.contains("left_vectors"));
            j.erase("left_vectors");
            j.erase("fingerprint");
            nlohmann::json without = nlohmann::json::parse(plain.out);
            without.erase("fingerprint");
            EXPECT_EQ(j, without);
        }
    }
}

// JSON read back by a JSON parser: the eigenpairs satisfy A v = lambda v,
// every vector has unit length, the second of a pair is the conjugate of the
// first, and the numbers are the computed doubles (17 digits by default).
TEST(CommandLine, JsonReadsBackAsTheEigensystem)
{
    using Complex = std::complex<double>;
    std::mt19937_64 random(1414);
    for (int n : {2, 3, 4, 7, 12, 25, 40}) {
        SCOPED_TRACE(n);
        const RandomMatrix m = random_matrix(n, random);
        const Folder folder;
        folder.put("m.txt", m.file);
        const Outcome o = folder.run({{"--format", "json", "--vectors", "m.txt"}});
        ASSERT_EQ(o.status, 0) << o.err;
        const nlohmann::json j = nlohmann::json::parse(o.out);
        ASSERT_EQ(j.at("n").get<int>(), n);
        ASSERT_EQ(j.at("ierr").get<int>(), -1);
        const auto& values = j.at("eigenvalues");
        const auto& vectors = j.at("eigenvectors");
        ASSERT_EQ(values.size(), static_cast<std::size_t>(n));
        ASSERT_EQ(vectors.size(), static_cast<std::size_t>(n));

        const korvane::Eigensystem e = korvane::solve(n, m.a, true);
        double norm_a = 0;
        for (double x : m.a) {
            norm_a += x * x;
        }
        norm_a = std::sqrt(norm_a);
        for (int k = 0; k < n; ++k) {
            const Complex lambda(values[k].at(0).get<double>(), values[k].at(1).get<double>());
            EXPECT_EQ(lambda.real(), e.wr()[k]);
            EXPECT_EQ(lambda.imag(), e.wi()[k]);
            ASSERT_EQ(vectors[k].size(), static_cast<std::size_t>(n));
            std::vector<Complex> v;
            double length = 0;
            for (const auto& c : vectors[k]) {
                v.emplace_back(c.at(0).get<double>(), c.at(1).get<double>());
                length += std::norm(v.back());
            }
            EXPECT_NEAR(std::sqrt(length), 1.0, 1e-14 * n);
            double residual = 0;
            for (int r = 0; r < n; ++r) {
                Complex av = 0;
                for (int c = 0; c < n; ++c) {
                    av += m.a[static_cast<std::size_t>(r) * n + c] * v[c];
                }
                residual += std::norm(av - lambda * v[r]);
            }
            EXPECT_LE(std::sqrt(residual), 1e-12 * n * norm_a) << "eigenpair " << k;
            if (e.wi()[k] < 0) {
                for (int r = 0; r < n; ++r) {
                    const Complex previous(vectors[k - 1][r].at(0).get<double>(), vectors[k - 1][r].at(1).get<double>());
                    EXPECT_EQ(v[r], std::conj(previous)) << "component " << r << " of pair " << k - 1;
                }
            }
        }
    }
}

// --fingerprint prints the fingerprint of the library's Eigensystem solved
// with the same options, alone on standard output (the results go only to
// -o FILE), and the JSON output carries the same as a member.
TEST(CommandLine, FingerprintIsTheLibrarys)
{
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        korvane::Options options;
    };
    korvane::Options careful;
    careful.want_vectors = true;
    careful.balancing = korvane::Balancing::careful;
    korvane::Options arranged;
    arranged.want_condition = true;
    arranged.sort = korvane::SortOrder::magnitude;
    arranged.phase = korvane::Phase::canonical;
    const Case cases[] = {
        {"eigenvalues alone", {}, {}},
        {"eigenvectors", {"-v"}, {true}},
        {"condition numbers: and the left vectors", {"--condition"}, {false, true}},
        {"everything", {"-v", "--condition"}, {true, true}},
        {"careful balancing", {"-v", "--balance", "careful"}, careful},
        {"sorted and phased: the left vectors along with the rest",
         {"--condition", "--sort", "magnitude", "--phase", "canonical"}, arranged},
    };
    std::mt19937_64 random(2626);
    for (int n : {2, 7, 30}) {
        const RandomMatrix m = random_matrix(n, random);
        const Folder folder;
        folder.put("m.txt", m.file);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(n) + " " + c.what);
            const std::string expected = korvane::fingerprint(korvane::solve(n, m.a, c.options));
            std::vector<std::string> args = c.flags;
            args.insert(args.end(), {"--fingerprint", "m.txt"});
            const Outcome printed = folder.run({args});
            EXPECT_EQ(printed.status, 0) << printed.err;
            EXPECT_EQ(printed.out, expected + "\n");
            args.insert(args.end(), {"--format", "json", "-o", "r.json"});
            EXPECT_EQ(folder.run({args}).out, expected + "\n");
            EXPECT_EQ(nlohmann::json::parse(*folder.get("r.json")).at("fingerprint"), expected);
        }
    }
}

// A run held up on its input long enough for the progress line: the
// input's first part, then a pause longer than the line waits for.
Invocation slow_run(std::vector<std::string> args)
{
    Invocation how{std::move(args), "2\n3 0\n"};
    how.input_after_pause = "0 -1\n";
    how.pause = std::chrono::milliseconds(2600);
    return how;
}

TEST(CommandLine, ShowsProgressOnlyOnATerminal)
{
    struct Where {
        const char* name;
        std::vector<std::string> args;
        bool terminal;
        std::string out;
        bool shown;
        bool results_on_terminal = false; // standard output the same terminal
    };
    const Where cases[] = {
        {"standard error a terminal", {"-v", "-"}, true, diagonal_vectors, true},
        {"standard error a pipe", {"-v", "-"}, false, diagonal_vectors, false},
        {"--quiet on a terminal", {"-q", "-"}, true, diagonal_values, false},
        // The results come on a line of their own, after the line is gone.
        {"results on the same terminal", {"-v", "-"}, true, diagonal_vectors, true, true},
    };
    const Folder folder;
    for (const Where& c : cases) {
        SCOPED_TRACE(c.name);
        Invocation how = slow_run(c.args);
        how.errors_on_terminal = c.terminal;
        how.output_on_terminal = c.results_on_terminal;
        const Outcome o = folder.run(how);
        EXPECT_EQ(o.status, 0);
        std::string shown = o.err;
        if (c.results_on_terminal) {
            EXPECT_EQ(o.out, "");
            ASSERT_GE(shown.size(), c.out.size()) << shown;
            EXPECT_EQ(shown.substr(shown.size() - c.out.size()), c.out) << "the results last, and whole";
            shown.resize(shown.size() - c.out.size());
        } else {
            EXPECT_EQ(o.out, c.out);
        }
        if (!c.shown) {
            EXPECT_EQ(shown, "");
            continue;
        }
        // The line, each text over the one before it, then blanks over the
        // widest and the cursor back at its start.
        const std::string line = "\rkorvane: reading the matrix";
        EXPECT_EQ(shown.substr(0, line.size()), line) << shown;
        ASSERT_GE(shown.size(), 2u);
        const std::size_t last = shown.rfind('\r', shown.size() - 2);
        ASSERT_NE(last, std::string::npos);
        std::size_t widest = 0;
        for (std::size_t from = 0; from < last;) {
            const std::size_t to = shown.find('\r', from + 1);
            widest = std::max(widest, to - from - 1);
            from = to;
        }
        EXPECT_EQ(shown.substr(last), "\r" + std::string(widest, ' ') + "\r") << "the line is erased";
    }
}

// The line's texts, from the record the solver keeps, on a pipe in place of
// the terminal.
TEST(ProgressLineTest, ShowsTheStageAndTheEigenvaluesFound)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string shown;
    const auto wait_for = [&](const std::string& text) {
        for (int tries = 0; tries < 400 && shown.find(text) == std::string::npos; ++tries) {
            pollfd p{ends[0], POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char buffer[4096];
                const ssize_t n = read(ends[0], buffer, sizeof buffer);
                shown.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            }
        }
        return shown.find(text) != std::string::npos;
    };
    {
        ProgressLine line(true, ends[1], std::chrono::milliseconds(0));
        line.start();
        line.solving(2000);
        line.progress()->stage = korvane::Stage::reduction;
        EXPECT_TRUE(wait_for("\rkorvane: n = 2000, Hessenberg reduction")) << shown;
        line.progress()->found = 1234;
        line.progress()->stage = korvane::Stage::qr_iteration;
        EXPECT_TRUE(wait_for("\rkorvane: n = 2000, QR iteration, 1234 eigenvalues found")) << shown;
        line.conditioning();
        EXPECT_TRUE(wait_for("\rkorvane: n = 2000, condition numbers")) << shown;
        line.writing();
        // A shorter text covers the longer one before it.
        const std::string longest = "korvane: n = 2000, QR iteration, 1234 eigenvalues found";
        const std::string writing = "korvane: writing the results";
        EXPECT_TRUE(wait_for("\r" + writing + std::string(longest.size() - writing.size(), ' '))) << shown;
        line.stop();
        EXPECT_TRUE(wait_for("\r" + std::string(longest.size(), ' ') + "\r"));
        EXPECT_EQ(shown.substr(shown.size() - longest.size() - 2), "\r" + std::string(longest.size(), ' ') + "\r");
    }
    // Shown nothing at all when told so.
    {
        ProgressLine line(false, ends[1], std::chrono::milliseconds(0));
        line.start();
        line.solving(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(ends[1]);
    char extra = 0;
    EXPECT_EQ(read(ends[0], &extra, 1), 0) << "nothing after the line was stopped";
    close(ends[0]);
}

// The solver's record of its progress: every eigenvalue found on a normal
// end, none on the matrix whose iteration stops at once, and the results the
// same to the bit as without a record.
TEST(ProgressLineTest, TheSolverCountsTheEigenvaluesFound)
{
    std::mt19937_64 random(16);
    const RandomMatrix m = random_matrix(30, random);
    std::vector<double> stopping{0, 6.81e114, 5.35e-94, 1.72e288, 2.24e213, 2.78e248, 5.43e144, 1.05e242, 2.46e-234};
    struct Solve {
        int n;
        std::vector<double> a;
        int found;
    };
    for (const Solve& c : {Solve{30, m.a, 30}, Solve{3, stopping, 0}}) {
        SCOPED_TRACE(c.n);
        const int n = c.n;
        std::vector<double> a = c.a, b(a.size()), again = c.a, b_again(a.size());
        std::vector<double*> A, B, A2, B2;
        for (int i = 0; i < n; ++i) {
            A.push_back(&a[static_cast<std::size_t>(i) * n]);
            B.push_back(&b[static_cast<std::size_t>(i) * n]);
            A2.push_back(&again[static_cast<std::size_t>(i) * n]);
            B2.push_back(&b_again[static_cast<std::size_t>(i) * n]);
        }
        std::vector<double> scale(n), wr(n), wi(n), scale2(n), wr2(n), wi2(n);
        std::vector<int> pivots(n), pivots2(n);
        korvane::Progress progress;
        korvane::SolveSettings settings;
        settings.progress = &progress;
        int ierr = 0, ierr2 = 0;
        korvane::solve_eigen(n, A.data(), B.data(), scale.data(), pivots.data(), wr.data(), wi.data(), true, &ierr,
                             settings);
        korvane::solve_eigen(n, A2.data(), B2.data(), scale2.data(), pivots2.data(), wr2.data(), wi2.data(), true,
                             &ierr2);
        EXPECT_EQ(progress.stage.load(), korvane::Stage::finished);
        EXPECT_EQ(progress.found.load(), c.found);
        EXPECT_EQ(ierr, ierr2);
        EXPECT_EQ(std::memcmp(wr.data(), wr2.data(), n * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(wi.data(), wi2.data(), n * sizeof(double)), 0);
        if (ierr == -1) {
            EXPECT_EQ(std::memcmp(b.data(), b_again.data(), b.size() * sizeof(double)), 0);
        }
    }
}

} // namespace

namespace {

// A .npy file as numpy.save writes it: magic, version 1.0, header length,
// the header dict padded with blanks and ended by a line end, then the
// values as stored.
std::string npy_bytes(const std::string& descr, bool fortran_order, int n, const std::vector<double>& values)
{
    std::string header = "{'descr': '" + descr + "', 'fortran_order': " + (fortran_order ? "True" : "False") +
                         ", 'shape': (" + std::to_string(n) + ", " + std::to_string(n) + "), }";
    while ((10 + header.size() + 1) % 64 != 0) {
        header += ' ';
    }
    header += '\n';
    std::string file("\x93NUMPY\x01\x00", 8);
    file += static_cast<char>(header.size() & 0xff);
    file += static_cast<char>(header.size() >> 8);
    file += header;
    const bool big_endian = descr[0] == '>';
    for (const double v : values) {
        unsigned char bytes[8];
        std::memcpy(bytes, &v, 8); // the tests run little-endian
        for (int k = 0; k < 8; ++k) {
            file += static_cast<char>(bytes[big_endian ? 7 - k : k]);
        }
    }
    return file;
}

} // namespace

// The same matrix in every format gives the same results to the last bit,
// from a file or from standard input: the format is told from the content.
TEST(CommandLine, ReadsMatrixMarketAndNpyAsTheTextLayout)
{
    const std::vector<double> by_rows{1, 2, 3, -2, 1, 4, 0.5, -1, 2};
    const std::vector<double> by_columns{1, -2, 0.5, 2, 1, -1, 3, 4, 2};
    const struct {
        const char* name;
        std::string content;
        std::string same_as; // a file in the text layout
    } cases[] = {
        {"array.mtx", "%%MatrixMarket matrix array real general\n% the example\n3 3\n1\n-2\n0.5\n2\n1\n-1\n3\n4\n2\n",
         example},
        {"coordinate.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 9\n3 3 2\n1 1 1\n2 1 -2\n3 1 0.5\n"
                           "1 2 2\n2 2 1\n3 2 -1\n1 3 3\n2 3 4\n", example},
        {"big_endian.npy", npy_bytes(">f8", false, 3, by_rows), example},
        {"fortran.npy", npy_bytes("<f8", true, 3, by_columns), example},
        {"symmetric.mtx", "%%MatrixMarket matrix coordinate real symmetric\n3 3 5\n1 1 4\n2 1 1\n2 2 3\n3 2 2\n3 3 5\n",
         "3\n4 1 0\n1 3 2\n0 2 5\n"},
        {"data.txt", "%%MatrixMarket matrix array integer skew-symmetric\n2 2\n7\n", "2\n0 -7\n7 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder folder;
        folder.put(c.name, c.content);
        folder.put("same.txt", c.same_as);
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"-v", "--digits", "17"}, std::vector<std::string>{"--condition", "--format", "json"}}) {
            std::vector<std::string> args = options;
            args.push_back("same.txt");
            const Outcome want = folder.run({args});
            ASSERT_EQ(want.status, 0) << want.err;
            args.back() = c.name;
            const Outcome from_file = folder.run({args});
            EXPECT_EQ(from_file.status, 0);
            EXPECT_EQ(from_file.err, "");
            EXPECT_EQ(from_file.out, want.out);
            args.back() = "-";
            const Outcome from_input = folder.run({args, c.content});
            EXPECT_EQ(from_input.out, want.out) << "standard input, told apart alike";
        }
    }
}

// A 1 x 1 matrix is solved on the command line, whatever its format.
TEST(CommandLine, SolvesAMatrixOfOrderOne)
{
    const std::string values = "The eigenvalues are:\n\n-5 + 0i \n\n";
    expect_cases({
        {"text", {"-"}, "1\n-5\n", 0, values, ""},
        {"with the vector", {"-v", "-"}, "1 -5", 0, values + "The eigenvector Matrix is:\n\n1   \n\n", ""},
        {"Matrix Market", {"-"}, "%%MatrixMarket matrix coordinate integer general\n1 1 1\n1 1 -5\n", 0, values, ""},
        {"npy", {"-"}, npy_bytes("<f8", false, 1, {-5}), 0, values, ""},
        {"the entry itself, as the library gives it: a negative zero keeps its sign", {"-"}, "1\n-0\n", 0,
         "The eigenvalues are:\n\n-0 + 0i \n\n", ""},
    });
}

// 3, i, -i and -2, as the iteration finds them and in each order asked for.
TEST(CommandLine, SortsTheEigenvaluesAsAsked)
{
    const std::string matrix = "4\n3 0 0 0\n0 0 -1 0\n0 1 0 0\n0 0 0 -2\n";
    const std::string head = "The eigenvalues are:\n\n";
    const std::string pair = "0 + 1i \n0 + -1i \n";
    expect_cases({
        {"--sort real: a pair by its real part, plus first", {"--sort", "real", "-"}, matrix, 0,
         head + "-2 + 0i \n" + pair + "3 + 0i \n\n", ""},
        {"--sort magnitude", {"--sort=magnitude", "-"}, matrix, 0, head + pair + "-2 + 0i \n3 + 0i \n\n", ""},
        {"the vectors move along", {"--sort", "real", "-v", "-"}, "2\n5 0\n0 -1\n", 0,
         head + "-1 + 0i \n5 + 0i \n\nThe eigenvector Matrix is:\n\n0   1   \n1   0   \n\n", ""},
        {"--sort none is the program's order", {"--sort", "none", "diagonal.txt"}, "", 0, diagonal_values, ""},
    });
}

// The sort moves with each eigenvalue its right and left vectors and its
// condition number: on a random matrix of order 6 (complex pairs and real
// eigenvalues, which every order shuffles), in every order and phase,
// A x = lambda x and y^H A = lambda y^H to rounding, and kappa = 1 / |y^H x|.
TEST(CommandLine, SortMovesLeftVectorsAndConditionNumbersAlong)
{
    using Complex = std::complex<double>;
    std::mt19937_64 random(3232);
    const RandomMatrix m = random_matrix(6, random);
    const int n = m.n;
    const auto a = [&](int i, int k) { return m.a[static_cast<std::size_t>(i) * n + k]; };
    const auto vector = [&](const nlohmann::json& v) {
        std::vector<Complex> x;
        for (const auto& c : v) {
            x.emplace_back(c.at(0).get<double>(), c.at(1).get<double>());
        }
        return x;
    };
    const Folder folder;
    folder.put("m.txt", m.file);
    for (const char* sort : {"none", "real", "magnitude"}) {
        for (const char* phase : {"program", "canonical"}) {
            SCOPED_TRACE(std::string(sort) + " " + phase);
            const Outcome o = folder.run(
                {{"--condition", "--vectors", "--sort", sort, "--phase", phase, "--format", "json", "m.txt"}});
            ASSERT_EQ(o.status, 0) << o.err;
            const nlohmann::json r = nlohmann::json::parse(o.out);
            int pairs = 0;
            for (int j = 0; j < n; ++j) {
                const Complex lambda(r["eigenvalues"][j][0].get<double>(), r["eigenvalues"][j][1].get<double>());
                pairs += lambda.imag() > 0;
                const std::vector<Complex> x = vector(r["eigenvectors"][j]);
                const std::vector<Complex> y = vector(r["left_vectors"][j]);
                double right = 0, left = 0;
                Complex yx = 0;
                for (int i = 0; i < n; ++i) {
                    Complex ax = 0, ya = 0;
                    for (int k = 0; k < n; ++k) {
                        ax += a(i, k) * x[k];
                        ya += std::conj(y[k]) * a(k, i);
                    }
                    right = std::max(right, std::abs(ax - lambda * x[i]));
                    left = std::max(left, std::abs(ya - lambda * std::conj(y[i])));
                    yx += std::conj(y[i]) * x[i];
                }
                EXPECT_LT(right, 1e-13) << "right vector " << j;
                EXPECT_LT(left, 1e-13) << "left vector " << j;
                EXPECT_NEAR(r["condition"][j].get<double>() * std::abs(yx), 1.0, 1e-13) << "kappa " << j;
            }
            ASSERT_GE(pairs, 1) << "a matrix with a complex pair";
        }
    }
}

// The library's solve and the command line's JSON, one table of options
// for both: every balancing, the condition numbers, every order and phase,
// vectors on and off, on a random matrix with complex pairs and on one whose
// balancing isolates eigenvalues. Every array must come out the same: the
// numbers read back as the library's doubles (null where those are not
// finite) and the fingerprint, which covers every bit, the sign of a zero
// among them, equal to that of the library's Eigensystem.
TEST(CommandLine, EveryOptionGivesTheLibrarysBits)
{
    std::mt19937_64 random(3233);
    std::normal_distribution<double> normal;
    const auto text_of = [](int n, const std::vector<double>& a) {
        std::string file = std::to_string(n) + "\n";
        for (double x : a) {
            char number[40];
            std::snprintf(number, sizeof number, "%.17g ", x);
            file += number;
        }
        return file;
    };
    struct Matrix {
        const char* what;
        int n;
        std::vector<double> a;
    };
    std::vector<double> dense(36);
    for (double& x : dense) {
        x = normal(random);
    }
    // A dense block of order 3 over a triangle: rows 3 to 5 are zero left of
    // the diagonal, so classic and careful balancing isolate 4, -2 and 0.5.
    std::vector<double> isolated = {1, -2, 3, 0.5, 1, 2, 4, 1, -1, 0.25, 3, 1, -3, 2, 1, 1, -1, 2, 0,  0,
                                    0, 4, 1, 3, 0, 0, 0, 0, -2, 5, 0, 0, 0, 0, 0, 0.5};
    const Matrix matrices[] = {{"random 6", 6, dense}, {"isolated", 6, isolated}};
    const std::pair<const char*, korvane::Balancing> balancings[] = {
        {"classic", korvane::Balancing::classic},
        {"careful", korvane::Balancing::careful},
        {"none", korvane::Balancing::none}};
    const std::pair<const char*, korvane::SortOrder> orders[] = {
        {"none", korvane::SortOrder::none}, {"real", korvane::SortOrder::real}, {"magnitude", korvane::SortOrder::magnitude}};
    const std::pair<const char*, korvane::Phase> phases[] = {{"program", korvane::Phase::program},
                                                              {"canonical", korvane::Phase::canonical}};
    // A double as JSON has it: null for what is not finite.
    const auto expect_number = [](const nlohmann::json& written, double exact, const std::string& where) {
        if (std::isfinite(exact)) {
            EXPECT_TRUE(written.is_number() && written.get<double>() == exact &&
                        (exact == 0 || std::signbit(written.get<double>()) == std::signbit(exact)))
                << where << ": " << written << " for " << std::hexfloat << exact;
        } else {
            EXPECT_TRUE(written.is_null()) << where << ": " << written;
        }
    };
    // The vectors of the real layout V (row-major) as JSON writes them:
    // vector j as n complex components, a pair's second the conjugate.
    const auto expect_vectors = [&](const nlohmann::json& written, int n, const std::vector<double>& V,
                                    const std::vector<double>& wi, const std::string& where) {
        ASSERT_EQ(written.size(), static_cast<std::size_t>(n)) << where;
        for (int j = 0; j < n; ++j) {
            const int re = wi[j] < 0 ? j - 1 : j;
            for (int i = 0; i < n; ++i) {
                const double x = V[static_cast<std::size_t>(i) * n + re];
                const double y = wi[j] > 0 ? V[static_cast<std::size_t>(i) * n + j + 1]
                                 : wi[j] < 0 ? -V[static_cast<std::size_t>(i) * n + j]
                                             : 0.0;
                const std::string at = where + "[" + std::to_string(j) + "][" + std::to_string(i) + "]";
                expect_number(written[j][i][0], x, at + " re");
                expect_number(written[j][i][1], y, at + " im");
            }
        }
    };
    for (const Matrix& m : matrices) {
        const Folder folder;
        folder.put("m.txt", text_of(m.n, m.a));
        bool pairs = false;
        for (const auto& [balance, balancing] : balancings) {
            for (const bool condition : {false, true}) {
                for (const auto& [sort, order] : orders) {
                    for (const auto& [phase_name, phase] : phases) {
                        for (const bool vectors : {false, true}) {
                            const std::string what = std::string(m.what) + " --balance " + balance +
                                                     (condition ? " --condition" : "") + " --sort " + sort +
                                                     " --phase " + phase_name + (vectors ? " -v" : "");
                            SCOPED_TRACE(what);
                            korvane::Options options;
                            options.want_vectors = vectors;
                            options.want_condition = condition;
                            options.balancing = balancing;
                            options.sort = order;
                            options.phase = phase;
                            const korvane::Eigensystem e = korvane::solve(m.n, m.a, options);
                            ASSERT_TRUE(e.converged());
                            std::vector<std::string> args = {"--format", "json", "--balance", balance, "--sort",
                                                             sort, "--phase", phase_name, "m.txt"};
                            if (condition) {
                                args.push_back("--condition");
                            }
                            if (vectors) {
                                args.push_back("-v");
                            }
                            const Outcome o = folder.run({args});
                            ASSERT_EQ(o.status, 0) << o.err;
                            const nlohmann::json r = nlohmann::json::parse(o.out);
                            EXPECT_EQ(r.at("fingerprint").get<std::string>(), korvane::fingerprint(e));
                            const auto& values = r.at("eigenvalues");
                            ASSERT_EQ(values.size(), static_cast<std::size_t>(m.n));
                            for (int j = 0; j < m.n; ++j) {
                                expect_number(values[j][0], e.wr()[j], "wr " + std::to_string(j));
                                expect_number(values[j][1], e.wi()[j], "wi " + std::to_string(j));
                                pairs = pairs || e.wi()[j] != 0;
                            }
                            ASSERT_EQ(r.contains("eigenvectors"), vectors);
                            if (vectors) {
                                expect_vectors(r["eigenvectors"], m.n, e.vectors(), e.wi(), "eigenvectors");
                            }
                            ASSERT_EQ(r.contains("condition"), condition);
                            ASSERT_EQ(r.contains("left_vectors"), condition);
                            if (condition) {
                                for (int j = 0; j < m.n; ++j) {
                                    expect_number(r["condition"][j], e.condition()[j], "condition");
                                    expect_number(r["error_bound"][j], e.error_bound()[j], "error_bound");
                                }
                                expect_vectors(r["left_vectors"], m.n, e.left_vectors(), e.wi(), "left_vectors");
                            }
                        }
                    }
                }
            }
        }
        EXPECT_TRUE(pairs) << m.what << ": a complex pair, whose vectors take two columns";
    }
}

// With --phase canonical each eigenvector's largest component is real and
// positive; each is still an eigenvector.
TEST(CommandLine, CanonicalPhase)
{
    const Folder folder;
    folder.put("example.txt", example);
    for (const std::string phase : {"program", "canonical"}) {
        SCOPED_TRACE(phase);
        const Outcome o = folder.run({{"-v", "--format", "json", "--phase", phase, "--sort", "magnitude", "example.txt"}});
        ASSERT_EQ(o.status, 0) << o.err;
        const nlohmann::json r = nlohmann::json::parse(o.out);
        const std::vector<std::vector<double>> a{{1, 2, 3}, {-2, 1, 4}, {0.5, -1, 2}};
        int positive = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            const std::complex<double> lambda(r["eigenvalues"][j][0].get<double>(), r["eigenvalues"][j][1].get<double>());
            std::vector<std::complex<double>> x;
            for (const auto& c : r["eigenvectors"][j]) {
                x.emplace_back(c[0].get<double>(), c[1].get<double>());
            }
            std::size_t largest = 0;
            for (std::size_t i = 0; i < 3; ++i) {
                std::complex<double> ax = 0;
                for (std::size_t k = 0; k < 3; ++k) {
                    ax += a[i][k] * x[k];
                }
                EXPECT_LT(std::abs(ax - lambda * x[i]), 1e-14);
                largest = std::norm(x[i]) > std::norm(x[largest]) ? i : largest;
            }
            positive += x[largest].imag() == 0 && x[largest].real() > 0;
        }
        EXPECT_EQ(positive, phase == "canonical" ? 3 : positive) << o.out;
        if (phase == "program") {
            EXPECT_LT(positive, 3) << "the example's own phases are not all canonical";
        }
    }
}

// --plot writes the picture beside the results, as the results are written.
TEST(CommandLine, DrawsTheSpectrum)
{
    const Folder folder;
    folder.put("example.txt", example);
    const Outcome o = folder.run({{"--condition", "--plot", "spectrum.svg", "-o", "r.txt", "example.txt"}});
    EXPECT_EQ(o.status, 0) << o.err;
    const std::optional<std::string> svg = folder.get("spectrum.svg");
    ASSERT_TRUE(svg.has_value());
    EXPECT_EQ(svg->rfind("<?xml", 0), 0u);
    EXPECT_NE(svg->find("example.txt: n = 3, all eigenvalues found"), std::string::npos);
    EXPECT_NE(svg->find("error-bound disk"), std::string::npos);
    EXPECT_EQ(svg->back(), '\n');
    EXPECT_TRUE(folder.get("r.txt").has_value());

    const Outcome png = folder.run({{"--plot", "spectrum.png", "example.txt"}});
    EXPECT_EQ(png.status, 2);
    EXPECT_NE(png.err.find("--plot"), std::string::npos) << png.err;
}

// A device, standard output by another name and a FIFO are written directly.
TEST(CommandLine, WritesToDevicesAndFifos)
{
    expect_cases({
        {"/dev/null", {"-o", "/dev/null", "-v", "example.txt"}, "", 0, "", ""},
        {"/dev/stdout", {"-o", "/dev/stdout", "diagonal.txt"}, "", 0, diagonal_values, ""},
    });
    const Folder folder;
    folder.put("diagonal.txt", diagonal);
    const fs::path fifo = folder.path() / "results";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        char buffer[4096];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(got));
        }
        close(fd);
    });
    const Outcome o = folder.run({{"-o", "results", "diagonal.txt"}});
    reader.join();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(received, diagonal_values);
    EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO stays a FIFO";
}
