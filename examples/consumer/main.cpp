// The eigenvalues and unit eigenvectors of a 3 x 3 matrix through the
// installed Korvane library, printed as the korvane program writes them.
#include <iostream>

#include <korvane/korvane.hpp>

int main()
{
    const korvane::Eigensystem e =
        korvane::solve({{1, 2, 3}, {-2, 1, 4}, {0.5, -1, 2}}, true);

    std::cout.precision(15);
    std::cout << "ierr = " << e.ierr() << "\n";
    for (int j = 0; j < e.n(); ++j)
        std::cout << e.wr()[j] << " + " << e.wi()[j] << "i\n";
    // Column j belongs to eigenvalue j; a complex pair shares two columns.
    for (int i = 0; e.has_vectors() && i < e.n(); ++i) {
        for (int j = 0; j < e.n(); ++j)
            std::cout << (j ? "   " : "") << e.v(i, j);
        std::cout << "\n";
    }
    return e.converged() ? 0 : 1;
}
