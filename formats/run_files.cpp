// check_run_files: where each of a run's files leads, and no two to one file.
#include "run_files.h"

#include "replace_file.h"
#include "results_file.h"

#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where a file of the run leads: a file there already (for standard input
// and output, the file they are), or the name a new file takes in a folder.
struct Place {
    bool standard_output = false;
    bool exists = false;
    struct stat file {};   // when it exists; else the folder the new file goes to
    std::string name;      // of a new file, in that folder
};

// Whether two outputs of these places may not both be written.
bool collide(const Place& a, const Place& b)
{
    if (a.standard_output && b.standard_output) {
        return true;
    }
    if (a.exists != b.exists) {
        return false;
    }
    return a.exists ? one_file(a.file, b.file)
                    : a.name == b.name && a.file.st_dev == b.file.st_dev && a.file.st_ino == b.file.st_ino;
}

// The place of the output `path`, taken as the command line's writers take
// it, and whether it may be written there, apart from the inputs.
bool place_output(const std::string& path, const std::vector<Place>& inputs, Place* place)
{
    struct stat status {};
    if (is_standard_output(path)) {
        place->standard_output = true;
        place->exists = fstat(STDOUT_FILENO, &place->file) == 0;
    } else if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        // A device or FIFO, written directly.
        place->exists = true;
        place->file = status;
    } else {
        ReplacedPlace replaced;
        if (!may_write_replacing(path.c_str(), nullptr, -1, &replaced)) {
            return false;
        }
        place->exists = replaced.exists;
        place->file = replaced.exists ? replaced.target : replaced.folder;
        place->name = replaced.name;
    }
    for (const Place& input : inputs) {
        if (place->exists && input.exists && one_file(input.file, place->file)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool is_standard_output(const std::string& path)
{
    struct stat named {};
    struct stat out {};
    return path == "-" || (stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
                           named.st_dev == out.st_dev && named.st_ino == out.st_ino);
}

RunFiles files_of(const Input& input, const Output& output, const std::string& vectors)
{
    RunFiles files;
    files.inputs.push_back(input.path);
    if (!vectors.empty()) {
        files.outputs.push_back(vectors);
    }
    files.outputs.push_back(output.path);
    // The fingerprint line takes the place of results meant for standard
    // output, and follows results written elsewhere.
    if (output.fingerprint && !is_standard_output(output.path)) {
        files.outputs.push_back("-");
    }
    if (!output.plot.empty()) {
        files.outputs.push_back(output.plot);
    }
    return files;
}

bool check_run_files(const RunFiles& files, std::ostream& messages, const MessageForm& form)
{
    std::vector<Place> inputs(files.inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& path = files.inputs[i];
        inputs[i].exists = path == "-" ? fstat(STDIN_FILENO, &inputs[i].file) == 0
                                       : stat(path.c_str(), &inputs[i].file) == 0;
    }
    std::vector<Place> earlier;
    for (const std::string& path : files.outputs) {
        Place place;
        bool apart = place_output(path, inputs, &place);
        for (const Place& other : earlier) {
            apart = apart && !collide(other, place);
        }
        if (!apart) {
            messages << form.line((path == "-" ? "standard output" : path) + ": " +
                                  write_failure(WriteOutcome::cannot_open));
            return false;
        }
        earlier.push_back(place);
    }
    return true;
}
