// The program's one setting from outside the dialogue and the command line:
// KORVANE_THREADS, which limits the threads of the solve, as --threads does.
// Every thread count gives the same results, so neither changes more than
// the time of a run.
#include "thread_count.h"

#include <algorithm>
#include <cstdlib>

#include "korvane_solver.h"

int variable_threads(const char* variable)
{
    const int cores = korvane::available_cores();
    if (variable == nullptr || *variable < '0' || *variable > '9')
        return cores;
    // Digits only; a count beyond any number of cores is no limit.
    long long limit = 0;
    for (const char* c = variable; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return cores;
        limit = std::min(10 * limit + (*c - '0'), 1000000LL);
    }
    if (limit < 1)
        return cores;
    return static_cast<int>(std::min<long long>(limit, cores));
}

int program_threads(int requested)
{
    if (requested > 0)
        return std::min(requested, korvane::available_cores());
    return variable_threads(std::getenv("KORVANE_THREADS"));
}
