// korvane_dump: the full bits of one solve, for comparing builds.
//
// Reads a matrix in the format of KorvaneIn.txt from the file named on the
// command line (or from standard input), runs the whole solve with
// eigenvectors and prints what solve_bits gives. With --values first, it
// solves for the eigenvalues alone and prints what values_bits gives. With
// --all first, it prints what solve_bits gives and then, for each balancing
// (classic, careful, none), what solve_bits_with gives: the solve and its
// condition numbers, bounds and left vectors.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <locale>
#include <string>
#include <vector>

#include "solve_bits.h"

int main(int argc, char** argv)
{
    const std::string flag = argc > 1 ? argv[1] : "";
    const bool values = flag == "--values";
    const bool all = flag == "--all";
    if (values || all) {
        --argc;
        ++argv;
    }
    std::ifstream file;
    if (argc > 1) {
        file.open(argv[1]);
        if (!file) {
            std::fprintf(stderr, "cannot open %s\n", argv[1]);
            return 2;
        }
    }
    std::istream& in = argc > 1 ? static_cast<std::istream&>(file) : std::cin;
    in.imbue(std::locale::classic());
    int n = 0;
    if (!(in >> n) || n < 2 || n > 20000) {
        std::fprintf(stderr, "bad order\n");
        return 2;
    }
    std::vector<double> a(static_cast<size_t>(n) * n);
    for (double& x : a) {
        if (!(in >> x)) {
            std::fprintf(stderr, "short matrix\n");
            return 2;
        }
    }
    const std::vector<double> matrix = a;
    std::fputs((values ? values_bits(n, a) : solve_bits(n, a)).c_str(), stdout);
    if (all)
        for (korvane::Balancing b : {korvane::Balancing::classic, korvane::Balancing::careful,
                                     korvane::Balancing::none}) {
            std::printf("balancing %d\n", static_cast<int>(b));
            std::fputs(solve_bits_with(n, matrix, b).c_str(), stdout);
        }
    return 0;
}
