// Fresh temporary folders and whole-file reads and writes, for the tests,
// the fuzz target and the benchmarks of the console program and its two
// files (both use fixed names in the current folder). No test framework
// here: a failure throws, which fails a test and stops any other program.
#ifndef KORVANE_SCRATCH_FOLDER_H
#define KORVANE_SCRATCH_FOLDER_H

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

// A new empty folder under the system's temporary folder, removed with all it
// holds when the object goes. Made the current folder while the object lives
// when asked to, and the previous one again after.
class ScratchFolder {
public:
    // apart: a folder beside the current one; current: the current folder too.
    enum Use { apart, current };

    explicit ScratchFolder(Use use = apart)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot create a temporary folder " + pattern);
        }
        path_ = pattern;
        if (use == current) {
            previous_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!previous_.empty()) {
            std::filesystem::current_path(previous_, ignored);
        }
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_; // empty unless the folder was entered
};

// Binary mode on both sides, so that line ends are written and compared as
// the bytes they are.
inline void write_file(const std::filesystem::path& file, const std::string& content)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (out.fail()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// The whole file, or nothing when there is no regular file of that name.
inline std::optional<std::string> read_file(const std::filesystem::path& file)
{
    if (!std::filesystem::is_regular_file(file)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#endif
