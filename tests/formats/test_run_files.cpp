// check_run_files in process, as every front end calls it before reading:
// which output of a run is refused, for the inputs and outputs the command
// lines of korvane and korvane-mpi give it, in a folder of known files.
#include "run_files.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    RunFiles files;
    std::string refused; // the output named in the message; empty: every output may be written
};

// The refusals korvane gives the user, naming the output.
std::string told(const std::string& name)
{
    return name.empty() ? "" : "korvane: " + name + ": cannot be opened for writing\n";
}

TEST(RunFiles, RefusesTheFirstOutputThatCannotBeWrittenApart)
{
    // The korvane-mpi run -v -o X.npy IN: the eigenvectors first, then the
    // eigenvalues on standard output.
    const auto mpi_npy = [](const std::string& input) {
        Output eigenvalues;
        eigenvalues.path = "-";
        return files_of(Input{input}, eigenvalues, "X.npy");
    };
    Output with_picture;
    with_picture.path = "r.txt";
    with_picture.plot = "p.svg";
    Output fingerprint_and_picture = with_picture;
    fingerprint_and_picture.fingerprint = true;
    fingerprint_and_picture.plot = "/dev/stdout";
    const Case cases[] = {
        {"results and picture apart", files_of(Input{"m.txt"}, with_picture), ""},
        {"the results over the input", {{"m.txt"}, {"m.txt"}}, "m.txt"},
        {"through a link", {{"m.txt"}, {"m-link.txt"}}, "m-link.txt"},
        {"a hard link", {{"m-hard.txt"}, {"m.txt"}}, "m.txt"},
        {"the picture over the results", {{"m.txt"}, {"r.txt", "./r.txt"}}, "./r.txt"},
        {"two new names for one file", {{"m.txt"}, {"new.txt", "folder/../new.txt"}}, "folder/../new.txt"},
        {"a folder in the way", {{"m.txt"}, {"r.txt", "folder"}}, "folder"},
        {"no such folder", {{"m.txt"}, {"r.txt", "missing/p.svg"}}, "missing/p.svg"},
        {"a file for a folder", {{"m.txt"}, {"r.txt", "m.txt/p.svg"}}, "m.txt/p.svg"},
        {"a device twice", {{"m.txt"}, {"/dev/null", "/dev/null"}}, ""},
        {"standard output twice", {{"m.txt"}, {"-", "/dev/stdout"}}, "/dev/stdout"},
        {"the fingerprint and the picture on standard output", files_of(Input{"m.txt"}, fingerprint_and_picture),
         "/dev/stdout"},
        {"korvane-mpi: the eigenvectors apart", mpi_npy("m.txt"), ""},
        {"korvane-mpi: the eigenvectors over the input", mpi_npy("X.npy"), "X.npy"},
        {"korvane-mpi: over the file a launcher reads", {{"-", "x-link.npy"}, {"X.npy", "-"}}, "X.npy"},
    };
    const ScratchFolder folder(ScratchFolder::current);
    write_file("m.txt", "2\n3 0\n0 -1\n");
    write_file("r.txt", "results of an earlier run\n");
    write_file("X.npy", "eigenvectors of an earlier run\n");
    fs::create_symlink("m.txt", "m-link.txt");
    fs::create_symlink("X.npy", "x-link.npy");
    fs::create_hard_link("m.txt", "m-hard.txt");
    fs::create_directory("folder");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream messages;
        EXPECT_EQ(check_run_files(c.files, messages), c.refused.empty());
        EXPECT_EQ(messages.str(), told(c.refused));
    }
    EXPECT_EQ(read_file("m.txt"), "2\n3 0\n0 -1\n") << "nothing is written";
    EXPECT_FALSE(fs::exists("new.txt"));
}

} // namespace
