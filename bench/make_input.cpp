// korvane_make_input N: write KorvaneIn.txt with the benchmark matrix of
// order N into the current folder, for runs of the program itself.
#include <cstdio>
#include <cstdlib>

#include "bench_common.h"

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 0;
    if (n < 2) {
        std::fprintf(stderr, "usage: korvane_make_input N (N at least 2)\n");
        return 1;
    }
    if (!bench::write_input_file(n)) {
        std::perror("KorvaneIn.txt");
        return 1;
    }
    return 0;
}
