// bench_openblas_process: OpenBLAS's dgeev served to bench_peers over pipes,
// in a process whose environment bench_peers chose (openblas_process.h).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "lapack_peers.h"
#include "manual_timing.h"
#include "openblas_process.h"

namespace {

// Requests arrive on standard input, which the parent's pipe replaces when it spawns this process.
bool read_all(void* data, size_t size)
{
    return bench::read_all(STDIN_FILENO, data, size);
}

// Answers go to standard output, which the parent reads through its other pipe.
bool write_all(const void* data, size_t size)
{
    return bench::write_all(STDOUT_FILENO, data, size);
}

// call() timed as CallTimer times it; its result into ok.
template <typename Call>
bench::Times timed(const Call& call, bool& ok)
{
    bench::Times t{};
    // The clocks are read in the same nesting order as CallTimer::iteration (wall, process, thread
    // before; the reverse after), so the thread span lies inside the other two and the parent can
    // take process minus thread as the other threads' share.
    const double wall0 = bench::clock_seconds(CLOCK_MONOTONIC);
    const double process0 = bench::clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double thread0 = bench::clock_seconds(CLOCK_THREAD_CPUTIME_ID);
    ok = call();
    t.thread = bench::clock_seconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    t.process = bench::clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    t.wall = bench::clock_seconds(CLOCK_MONOTONIC) - wall0;
    return t;
}

// The ok word is a 32-bit 1 or 0, the value OpenblasProcess::ask checks for; the return is whether
// the write succeeded, not ok.
bool answer(bool ok)
{
    const int32_t value = ok ? 1 : 0;
    return write_all(&value, sizeof value);
}

}  // namespace

int main()
{
    // The first message is a 32-bit length, then the description. It is sent even when loading
    // failed, so the parent can report why; the parent treats a "not loaded" prefix as not
    // running.
    const bench::Lapack openblas = bench::open_openblas();
    const std::string about = openblas.about;
    const uint32_t length = static_cast<uint32_t>(about.size());
    if (!write_all(&length, sizeof length) || !write_all(about.data(), about.size())) {
        return 1;
    }
    std::unique_ptr<bench::DgeevCall> call;
    std::unique_ptr<bench::HessenbergCall> hessenberg;
    std::vector<double> a;
    bench::Request request;
    // The loop ends when the parent closes its end of the pipe, letting the parent's waitpid
    // return.
    while (read_all(&request, sizeof request)) {
        bool ok = true;
        switch (request.op) {
        case bench::Op::setup:
            // More than one thread needs openblas_set_num_threads. A refused setup answers 0 but
            // the loop goes on; only a failed write or read ends the process. A new setup replaces
            // the previous call and its workspace query.
            ok = openblas.dgeev != nullptr && request.n > 0 &&
                 (request.threads == 1 || openblas.set_threads != nullptr);
            if (ok) {
                call = std::make_unique<bench::DgeevCall>(openblas.dgeev, openblas.set_threads,
                                                          request.threads, request.n, request.jobvr);
                a.resize(static_cast<size_t>(request.n) * request.n);
            }
            ok = answer(ok);
            break;
        case bench::Op::load:
            // The matrix, n*n doubles row by row, follows the request. If it cannot be read, no
            // answer is sent and the process ends.
            ok = call != nullptr && read_all(a.data(), a.size() * sizeof(double));
            if (ok) {
                call->load(a.data());
            }
            ok = ok && answer(true);
            break;
        case bench::Op::solve: {
            bool solved = false;
            // The Times record is always written after the answer, even when nothing was solved,
            // so every reply to solve has the same length.
            const bench::Times t = timed([&] { return call != nullptr && call->solve(); }, solved);
            ok = answer(solved) && write_all(&t, sizeof t);
            break;
        }
        case bench::Op::eigenvalues:
            // Without a setup the answer is 0 and the process then ends.
            ok = answer(call != nullptr) && call != nullptr &&
                 write_all(call->wr().data(), call->wr().size() * sizeof(double)) &&
                 write_all(call->wi().data(), call->wi().size() * sizeof(double));
            break;
        case bench::Op::hessenberg_setup:
            ok = openblas.dgehrd != nullptr && openblas.dorghr != nullptr && request.n > 0 &&
                 (request.threads == 1 || openblas.set_threads != nullptr);
            if (ok) {
                hessenberg = std::make_unique<bench::HessenbergCall>(
                    openblas.dgehrd, openblas.dorghr, openblas.set_threads, request.threads, request.n);
                a.resize(static_cast<size_t>(request.n) * request.n);
            }
            ok = answer(ok);
            break;
        case bench::Op::hessenberg_load:
            ok = hessenberg != nullptr && read_all(a.data(), a.size() * sizeof(double));
            if (ok) {
                hessenberg->load(a.data());
            }
            ok = ok && answer(true);
            break;
        case bench::Op::hessenberg_solve: {
            // dorghr runs only after dgehrd succeeds; a step not run keeps zero times, and both
            // records are always sent.
            bench::Times t[2]{};
            bool solved = hessenberg != nullptr;
            if (solved)
                t[0] = timed([&] { return hessenberg->reduce(); }, solved);
            if (solved)
                t[1] = timed([&] { return hessenberg->form_q(); }, solved);
            ok = answer(solved) && write_all(t, sizeof t);
            break;
        }
        case bench::Op::hessenberg_result: {
            ok = answer(hessenberg != nullptr) && hessenberg != nullptr;
            if (ok) {
                // Each is n*n doubles row by row; H has zeros below the subdiagonal.
                const std::vector<double> h = hessenberg->h_rows(), q = hessenberg->q_rows();
                ok = write_all(h.data(), h.size() * sizeof(double)) &&
                     write_all(q.data(), q.size() * sizeof(double));
            }
            break;
        }
        default:
            // An unknown op ends the process with status 1.
            ok = false;
        }
        if (!ok) {
            return 1;
        }
    }
    return 0;
}
