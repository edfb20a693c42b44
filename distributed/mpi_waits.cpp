// The MPI calls that wait, as korvane-mpi makes them: each is begun in its
// nonblocking form and tested until done, first back to back, then giving
// the core away between tests, and after a long wait sleeping between them.
//
// Why: Open MPI's own waits poll without pause. On a machine shared with
// other work the ranks waiting on a late one hold the cores the working
// ranks need, and the Schur form's tens of thousands of broadcasts (one
// every few microseconds of work at n = 300) each wait on the slowest rank.
//
// How: these definitions stand in for the MPI library's through its
// profiling interface (every MPI_X is also PMPI_X), so that the program's
// own calls and those of ScaLAPACK and BLACS come here; each forwards to
// PMPI_. Nearly every wait of a solve is over within 10 microseconds, and
// the first 50 are polled without pause. Up to 2 ms a waiting rank yields
// the core between tests: on an idle core that costs a system call and
// the rank stays as quick to answer as a polling one, which the exchanges
// of the other ranks need; on a busy core the other work runs. Only a rank
// that has waited longer (on rank 0 reading the matrix or writing the
// results, on a rank that has lost its core) sleeps, 20 microseconds at a
// time, with the timer's slack cut to 1 ns so that it wakes on time; after
// 10 ms the sleeps double up to 1 ms. Each
// call returns when the blocking call would have, with the same status
// and error; the nonblocking collectives give every rank the results of
// the blocking ones.
#include "mpi_waits.h"

#include <mpi.h>

#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

// Calls test(&done), an MPI test, until it sets done or fails; returns
// the last test's error code.
template <typename Test>
int wait_until(Test test)
{
    using clock = std::chrono::steady_clock;
    constexpr auto poll_for = std::chrono::microseconds(50);
    constexpr auto yield_for = std::chrono::milliseconds(2);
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
        if (waited < yield_for) {
            sched_yield();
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
    // Open MPI's own waits (those that do not come here: in MPI_Init, the
    // communicators' making, MPI_Finalize) give the core away between polls
    // too; a setting of the user's, in the environment or on mpirun's
    // command line, is kept.
    setenv("OMPI_MCA_mpi_yield_when_idle", "1", 0);
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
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

int MPI_Bcast(void* buffer, int count, MPI_Datatype type, int root, MPI_Comm comm)
{
    return begin_and_wait([&](MPI_Request* request) { return PMPI_Ibcast(buffer, count, type, root, comm, request); });
}

int MPI_Barrier(MPI_Comm comm)
{
    return begin_and_wait([&](MPI_Request* request) { return PMPI_Ibarrier(comm, request); });
}

int MPI_Reduce(const void* send, void* receive, int count, MPI_Datatype type, MPI_Op op, int root, MPI_Comm comm)
{
    return begin_and_wait(
        [&](MPI_Request* request) { return PMPI_Ireduce(send, receive, count, type, op, root, comm, request); });
}

int MPI_Allreduce(const void* send, void* receive, int count, MPI_Datatype type, MPI_Op op, MPI_Comm comm)
{
    return begin_and_wait(
        [&](MPI_Request* request) { return PMPI_Iallreduce(send, receive, count, type, op, comm, request); });
}

} // extern "C"
