// The files of the command line and what it tells when they fail: an input
// it cannot read, an output it cannot write, every file of a run checked
// before the input is read, memory it cannot have, a solve that did not
// converge, devices and FIFOs.
#include "command_line_run.h"

namespace {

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

} // namespace
