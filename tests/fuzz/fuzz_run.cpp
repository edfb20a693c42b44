// The whole run of the program on arbitrary bytes as KorvaneIn.txt: the
// reader first, and the solver and the writer whenever the bytes make a
// matrix. Standard input always answers y to both questions; the console is
// discarded. A run must end with status 0, and (in the fuzzing build) without
// a sanitizer error or a leak.
//
// This is the libFuzzer entry point of fuzz_run (scripts/fuzz.sh) and also
// what the test suite replays on every input in tests/fuzz/corpus.
#include "dialogue.h"
#include "../scratch_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <sstream>
#include <streambuf>
#include <string>

namespace {

// Larger orders only repeat the paths of small ones, at a cost that grows as
// the cube of the order; the tests of the program cover the huge ones.
constexpr int largest_order = 32;

// Whether the reader would take an order of at most largest_order from these
// bytes, or refuse them at once: their first token, read as the reader reads
// it.
bool order_is_small(const std::string& bytes)
{
    std::istringstream text(bytes);
    text.imbue(std::locale::classic());
    int order = 0;
    return !(text >> order) || order <= largest_order;
}

// Takes everything written to it and keeps nothing.
class Discard : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!order_is_small(bytes)) {
        return -1; // not worth keeping in the corpus
    }
    int status = 0;
    {
        // A folder of its own for the program's two files, left again before
        // libFuzzer writes anything of its own.
        const ScratchFolder folder(ScratchFolder::current);
        write_file("KorvaneIn.txt", bytes);

        std::istringstream answers("y\ny\n");
        Discard console;
        std::streambuf* const previous_in = std::cin.rdbuf(answers.rdbuf());
        std::streambuf* const previous_out = std::cout.rdbuf(&console);
        status = korvane_dialogue();
        std::cout.rdbuf(previous_out);
        std::cin.rdbuf(previous_in);
        std::cin.clear();
    }
    if (status != 0) {
        std::abort();
    }
    return 0;
}
