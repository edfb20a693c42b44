// korvane_dump: the full bits of one solve, for comparing builds.
//
// korvane_dump [--values | --all] [--threads N] [FILE]
//
// Reads a matrix in the format of KorvaneIn.txt from FILE (or from standard
// input), runs the whole solve with eigenvectors on N threads (default 1)
// and prints what solve_bits gives. With --values, it solves for the
// eigenvalues alone and prints what values_bits gives. With --all, it prints
// what solve_bits gives and then, for each balancing (classic, careful,
// none), what solve_bits_with gives: the solve and its condition numbers,
// bounds and left vectors; and last "orthogonal", the rows of the
// orthogonal engine's Hessenberg form H and then those of its Q
// (korvane::hessenberg, without balancing), then "schur" and its ierr, wr,
// wi and the rows of its real Schur form T and of Z (korvane::schur), and
// the wr and wi of its eigenvalues alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <string>
#include <vector>

#include "korvane.hpp"
#include "solve_bits.h"

int main(int argc, char** argv)
{
    bool values = false;
    bool all = false;
    int threads = 1;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--values") == 0) {
            values = true;
        } else if (std::strcmp(argv[i], "--all") == 0) {
            all = true;
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
            if (threads < 1) {
                std::fprintf(stderr, "bad thread count %s\n", argv[i]);
                return 2;
            }
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            std::fprintf(stderr, "usage: korvane_dump [--values | --all] [--threads N] [FILE]\n");
            return 2;
        }
    }
    if (values && all) {
        std::fprintf(stderr, "usage: korvane_dump [--values | --all] [--threads N] [FILE]\n");
        return 2;
    }
    std::ifstream file;
    if (path != nullptr) {
        file.open(path);
        if (!file) {
            std::fprintf(stderr, "cannot open %s\n", path);
            return 2;
        }
    }
    std::istream& in = path != nullptr ? static_cast<std::istream&>(file) : std::cin;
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
    std::fputs((values ? values_bits(n, a, threads) : solve_bits(n, a, threads)).c_str(), stdout);
    if (all)
        for (korvane::Balancing b : {korvane::Balancing::classic, korvane::Balancing::careful,
                                     korvane::Balancing::none}) {
            std::printf("balancing %d\n", static_cast<int>(b));
            std::fputs(solve_bits_with(n, matrix, b, threads).c_str(), stdout);
        }
    if (all) {
        const korvane::HessenbergForm form = korvane::hessenberg(n, matrix.data(), n, 1, true, threads);
        std::string out = "orthogonal\n";
        for (const std::vector<double>* m : {&form.h, &form.q})
            for (int i = 0; i < n; ++i)
                append_bits(out, m->data() + static_cast<size_t>(i) * n, n);
        const korvane::SchurForm schur = korvane::schur(n, matrix.data(), n, 1, true, threads);
        const korvane::SchurForm values = korvane::schur(n, matrix.data(), n, 1, false, threads);
        out += "schur " + std::to_string(schur.ierr()) + "\n";
        for (const korvane::SchurForm* s : {&schur, &values}) {
            append_bits(out, s->wr().data(), n);
            append_bits(out, s->wi().data(), n);
        }
        for (const std::vector<double>* m : {&schur.t(), &schur.z()})
            for (int i = 0; i < n && !m->empty(); ++i)
                append_bits(out, m->data() + static_cast<size_t>(i) * n, n);
        std::fputs(out.c_str(), stdout);
    }
    return 0;
}
