#!/usr/bin/env python3
"""What the Python package costs and how it compares, in one run:

  1. the binding's cost: korvane.eig at n = 100 against the library's own
     korvane::solve of the same matrix, timed in C++ in the same process
     (both with eigenvectors, one thread);
  2. korvane.eig against scipy.linalg.eig (eigenvectors too) at n = 100,
     500 and 1000, korvane on one thread and on every core;
  3. the GIL: two n = 800 solves with threads=1 in two Python threads at
     once, against the same two one after the other.

Every figure is the median of REPS timings, the two sides taken in turn so
that a change in the machine's load meets both. Run it with the Python the
package was built for:

  PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [REPS]

scipy is the peer: OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE are taken out of
this process's environment (korvane uses no BLAS), so that OpenBLAS picks
its own kernels.
"""

import os
import sys

for name in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"):
    if name in os.environ:
        env = {k: v for k, v in os.environ.items()
               if k not in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE")}
        os.execve(sys.executable, [sys.executable] + sys.argv, env)

import statistics  # noqa: E402
import threading  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
import scipy.linalg  # noqa: E402

import korvane  # noqa: E402
from korvane import _korvane  # noqa: E402


def seconds(call, repeats=1, clock=time.perf_counter):
    start = clock()
    for _ in range(repeats):
        call()
    return (clock() - start) / repeats


def in_turn(reps, **calls):
    """The median seconds of each call, the calls taken in turn reps times."""
    times = {name: [] for name in calls}
    for _ in range(reps):
        for name, call in calls.items():
            times[name].append(call())
    return {name: statistics.median(t) for name, t in times.items()}


def main():
    reps = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    rng = np.random.default_rng(2026)
    print(f"korvane {korvane.__version__}, numpy {np.__version__}, scipy {scipy.__version__}, "
          f"{os.cpu_count()} cores, median of {reps}")

    # Both sides run on the calling thread alone, so the processor time of
    # the process is theirs, and moves less with the machine's load than
    # the wall time.
    a = rng.standard_normal((100, 100))
    inner = 20
    print("\n1. n = 100, eigenvectors, one thread: korvane.eig against korvane::solve")
    for clock, what in [(time.perf_counter, "wall"), (time.process_time, "processor")]:
        t = in_turn(2 * reps,
                    binding=lambda: seconds(lambda: korvane.eig(a, threads=1), inner, clock),
                    library=lambda: seconds(lambda: _korvane.library_seconds(a, True, inner),
                                            1, clock) / inner)
        print(f"   {what:>9}: korvane.eig {t['binding'] * 1e3:.3f} ms, korvane::solve "
              f"{t['library'] * 1e3:.3f} ms, ratio {t['binding'] / t['library']:.3f}")

    print("\n2. against scipy.linalg.eig (eigenvectors too):")
    print(f"   {'n':>5} {'scipy':>10} {'korvane 1':>10} {'korvane all':>12} "
          f"{'1 / scipy':>10} {'all / scipy':>12}")
    for n in (100, 500, 1000):
        a = rng.standard_normal((n, n))
        k = max(1, reps if n < 1000 else reps // 2)
        t = in_turn(k,
                    scipy=lambda: seconds(lambda: scipy.linalg.eig(a)),
                    one=lambda: seconds(lambda: korvane.eig(a, threads=1)),
                    all=lambda: seconds(lambda: korvane.eig(a)))
        print(f"   {n:>5} {t['scipy']:>9.4f}s {t['one']:>9.4f}s {t['all']:>11.4f}s "
              f"{t['one'] / t['scipy']:>10.2f} {t['all'] / t['scipy']:>12.2f}")

    a, b = rng.standard_normal((800, 800)), rng.standard_normal((800, 800))

    def after_another():
        return seconds(lambda: (korvane.eig(a, threads=1), korvane.eig(b, threads=1)))

    def side_by_side():
        workers = [threading.Thread(target=korvane.eig, args=(m,), kwargs={"threads": 1})
                   for m in (a, b)]
        start = time.perf_counter()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        return time.perf_counter() - start

    t = in_turn(max(3, reps // 2), sequential=after_another, threads=side_by_side)
    print(f"\n3. two n = 800 solves, threads=1: one after the other {t['sequential']:.3f} s, "
          f"in two Python threads {t['threads']:.3f} s, ratio {t['threads'] / t['sequential']:.3f}")


if __name__ == "__main__":
    main()
