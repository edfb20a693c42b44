// OpenBLAS in a process of its own, for the peer benchmark.
//
// OpenBLAS chooses its kernels when it is loaded, from the processor or from
// OPENBLAS_CORETYPE (and sizes them by OPENBLAS_L2_SIZE), and the machine's
// environment may force older kernels than the processor has. To measure
// OpenBLAS at its best, bench_peers starts bench_openblas_process with those
// two variables removed from its environment alone, so that it picks its own
// kernels, while the rest of the benchmark keeps the environment as it is;
// a second child with the environment unchanged gives the forced figure
// beside it. The child times each call itself, the same way CallTimer does.
//
// The protocol, over the child's standard input and output, in the host's
// byte order: on start the child writes a uint32 length and a text that says
// what it loaded (empty dgeev when nothing). Then requests of one Request
// each, answered as below; end of input ends the child.
#ifndef KORVANE_BENCH_OPENBLAS_PROCESS_H
#define KORVANE_BENCH_OPENBLAS_PROCESS_H

#include <cstddef>
#include <cstdint>

#include <unistd.h>

namespace bench {

enum class Op : int32_t {
    setup = 1,        // n, threads, jobvr; answer int32 ok
    load = 2,         // then n*n doubles row by row; answer int32 ok
    solve = 3,        // answer int32 ok, then the call's Times
    eigenvalues = 4,  // answer int32 ok, n doubles wr, then n doubles wi
    // dgehrd and dorghr (bench_orthogonal); jobvr unused
    hessenberg_setup = 5,   // n, threads; answer int32 ok
    hessenberg_load = 6,    // then n*n doubles row by row; answer int32 ok
    hessenberg_solve = 7,   // answer int32 ok, then the Times of dgehrd and of dorghr
    hessenberg_result = 8,  // answer int32 ok, then H and Q, n*n doubles each, row by row
};

struct Request {
    Op op;
    int32_t n;
    int32_t threads;
    char jobvr;
};

// Seconds of one call: wall clock, CPU time of the calling thread, and of the
// whole process.
struct Times {
    double wall, thread, process;
};

// Whole transfers over a pipe; false at its end or on an error.
inline bool read_all(int fd, void* data, size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = read(fd, p, size);
        if (got <= 0) {
            return false;
        }
        p += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

inline bool write_all(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = write(fd, p, size);
        if (put <= 0) {
            return false;
        }
        p += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

} // namespace bench

#endif
