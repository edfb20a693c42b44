// How the tests of the command line run it as a script meets it: the built
// program as a separate process, standard input and output as pipes,
// standard error a pipe or a terminal, the exit status and every byte of
// what it wrote kept for comparison; and the files and matrices they share.
#ifndef KORVANE_TESTS_COMMAND_LINE_RUN_H
#define KORVANE_TESTS_COMMAND_LINE_RUN_H

#include "scratch_folder.h"

#include "korvane.hpp"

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
inline Outcome run(const fs::path& folder, const Invocation& how)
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

inline void expect_cases(const std::vector<Case>& cases)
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


// A random matrix, its entries written so that they read back exactly.
struct RandomMatrix {
    int n;
    std::vector<double> a;
    std::string file;
};

inline RandomMatrix random_matrix(int n, std::mt19937_64& random)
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

// A .npy file as numpy.save writes it: magic, version 1.0, header length,
// the header dict padded with blanks and ended by a line end, then the
// values as stored.
inline std::string npy_bytes(const std::string& descr, bool fortran_order, int n, const std::vector<double>& values)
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

#endif
