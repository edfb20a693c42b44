// The point-to-point MPI calls that wait, as korvane-mpi and ScaLAPACK's
// BLACS make them, and the program's own long waits: each is begun in its
// nonblocking form and tested until done, back to back for the first
// millisecond, then between sleeps.
//
// Why: Open MPI's own waits poll without pause, so that a rank waiting on
// rank 0's reading of the matrix, on the gather of the vectors, on the
// writing of the results or on a rank that has lost its core holds a core
// that other work (and on a shared machine, the late rank) needs.
//
// How: these definitions stand in for the MPI library's through its
// profiling interface (every MPI_X is also PMPI_X), so that the program's
// own calls and those of ScaLAPACK and BLACS come here; each forwards to
// PMPI_. Nearly every wait of a solve is over within 100 microseconds, and
// a rank that gives its core away there loses it to other work for a
// scheduler's slice, milliseconds, millions of times over at n = 1200: the
// first millisecond is polled. After that the rank sleeps, 20 microseconds
// at a time with the timer's slack cut to 1 ns so that it wakes on time;
// after 10 ms the sleeps double up to 1 ms. The collectives of ScaLAPACK
// (millions of broadcasts and sums, each short) stay Open MPI's, whose
// algorithms the nonblocking forms do not match in speed. Each call returns
// when the blocking call would have, with the same status and error.
#include "mpi_waits.h"

#include <mpi.h>

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <chrono>

namespace {

// Calls test(&done), an MPI test, until it sets done or fails; returns
// the last test's error code.
template <typename Test>
int wait_until(Test test)
{
    using clock = std::chrono::steady_clock;
    constexpr auto poll_for = std::chrono::milliseconds(1);
    constexpr auto nap_for = std::chrono::milliseconds(10);
    constexpr long nap_ns = 20'000, longest_sleep_ns = 1'000'000;
    const clock::time_point begun = clock::now();
    long sleep_ns = nap_ns;
    for (;;) {
        int done = 0;
        const int error = test(&done);
        if (error != MPI_SUCCESS || done != 0) {
            return error;
        }
        const auto waited = clock::now() - begun;
        if (waited < poll_for) {
            continue;
        }
        // Each nap costs a wake-up, some 30 % of a core at 20 microseconds;
        // a wait that has lasted 10 ms is on a rank far from done, and
        // sleeps longer.
        const timespec pause{0, sleep_ns};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
        if (waited >= nap_for) {
            sleep_ns = std::min(2 * sleep_ns, longest_sleep_ns);
        }
    }
}

// A request begun by `begin` (an MPI call that starts it), waited for.
template <typename Begin>
int begin_and_wait(Begin begin, MPI_Status* status = MPI_STATUS_IGNORE)
{
    MPI_Request request;
    const int error = begin(&request);
    if (error != MPI_SUCCESS) {
        return error;
    }
    return wait_until([&](int* done) { return PMPI_Test(&request, done, status); });
}

} // namespace

void prepare_mpi_waits()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

int patient_bcast(void* buffer, int count, MPI_Datatype type, int root, MPI_Comm comm)
{
    return begin_and_wait([&](MPI_Request* request) { return PMPI_Ibcast(buffer, count, type, root, comm, request); });
}

extern "C" {

int MPI_Wait(MPI_Request* request, MPI_Status* status)
{
    return wait_until([&](int* done) { return PMPI_Test(request, done, status); });
}

int MPI_Waitall(int count, MPI_Request requests[], MPI_Status statuses[])
{
    return wait_until([&](int* done) { return PMPI_Testall(count, requests, done, statuses); });
}

int MPI_Recv(void* buffer, int count, MPI_Datatype type, int source, int tag, MPI_Comm comm, MPI_Status* status)
{
    return begin_and_wait(
        [&](MPI_Request* request) { return PMPI_Irecv(buffer, count, type, source, tag, comm, request); }, status);
}

int MPI_Send(const void* buffer, int count, MPI_Datatype type, int destination, int tag, MPI_Comm comm)
{
    return begin_and_wait(
        [&](MPI_Request* request) { return PMPI_Isend(buffer, count, type, destination, tag, comm, request); });
}

int MPI_Rsend(const void* buffer, int count, MPI_Datatype type, int destination, int tag, MPI_Comm comm)
{
    return begin_and_wait(
        [&](MPI_Request* request) { return PMPI_Irsend(buffer, count, type, destination, tag, comm, request); });
}

int MPI_Sendrecv(const void* send, int send_count, MPI_Datatype send_type, int destination, int send_tag,
                 void* receive, int receive_count, MPI_Datatype receive_type, int source, int receive_tag,
                 MPI_Comm comm, MPI_Status* status)
{
    // The receive is posted first, so that two ranks exchanging with each
    // other never wait on each other's send.
    MPI_Request requests[2];
    int error = PMPI_Irecv(receive, receive_count, receive_type, source, receive_tag, comm, &requests[0]);
    if (error != MPI_SUCCESS) {
        return error;
    }
    error = PMPI_Isend(send, send_count, send_type, destination, send_tag, comm, &requests[1]);
    if (error != MPI_SUCCESS) {
        PMPI_Cancel(&requests[0]);
        PMPI_Request_free(&requests[0]);
        return error;
    }
    MPI_Status statuses[2];
    error = MPI_Waitall(2, requests, statuses);
    if (status != MPI_STATUS_IGNORE) {
        *status = statuses[0];
    }
    // Waitall tells a failed request by MPI_ERR_IN_STATUS; Sendrecv by its own error.
    if (error == MPI_ERR_IN_STATUS) {
        error = statuses[0].MPI_ERROR != MPI_SUCCESS ? statuses[0].MPI_ERROR : statuses[1].MPI_ERROR;
    }
    return error;
}

} // extern "C"
