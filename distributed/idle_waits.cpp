// The MPI calls that wait, as korvane-mpi makes them: each is begun in its
// nonblocking form and tested until done, first in a short busy poll, then
// between sleeps that lengthen up to a bound.
//
// Why: Open MPI's own waits poll without pause (its mpi_yield_when_idle only
// adds a sched_yield, and the core stays busy). On a machine shared with
// other work, the ranks waiting on a late one take the cores the working
// ranks need, and a run of seconds on an idle machine takes a minute.
//
// How: these definitions stand in for the MPI library's through its
// profiling interface (every MPI_X is also PMPI_X), so that the program's
// own calls and those of ScaLAPACK and BLACS come here; each forwards to
// PMPI_. A rank holds its core while it works and in the first 50
// microseconds of a wait, which cover the short exchanges of the Schur
// form's sweeps; after that it sleeps, waking at most 200 microseconds
// late. Each call returns when the blocking call would have, with the
// same status and error. The nonblocking reductions give every rank the
// same result, as the blocking ones do.
#include <mpi.h>

#include <time.h>

#include <algorithm>
#include <chrono>

namespace {

// Calls test(&done), an MPI test, until it sets done or fails: a busy poll
// for the first poll_for, then sleeps doubling from first_sleep to
// longest_sleep. Returns the last test's error code.
template <typename Test>
int wait_until(Test test)
{
    using clock = std::chrono::steady_clock;
    constexpr auto poll_for = std::chrono::microseconds(50);
    constexpr long first_sleep_ns = 5'000, longest_sleep_ns = 200'000;
    const clock::time_point begun = clock::now();
    long sleep_ns = first_sleep_ns;
    for (;;) {
        int done = 0;
        const int error = test(&done);
        if (error != MPI_SUCCESS || done != 0) {
            return error;
        }
        if (clock::now() - begun < poll_for) {
            continue;
        }
        const timespec pause{0, sleep_ns};
        nanosleep(&pause, nullptr);
        sleep_ns = std::min(2 * sleep_ns, longest_sleep_ns);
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
