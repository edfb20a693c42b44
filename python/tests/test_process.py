"""The package in a Python process: the GIL is released while the solver
runs, and Ctrl-C stops a long solve with KeyboardInterrupt."""

import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pytest

import korvane
from conftest import random_matrix


def test_other_threads_run_while_a_solve_runs():
    # The main thread counts while another thread solves. Were the GIL held
    # for the solve, the main thread would stand still for all of it; with
    # it released, no pause of the main thread comes near the solve's time.
    a = random_matrix(400, 31)
    done = threading.Event()
    span = {}

    def work():
        start = time.perf_counter()
        korvane.eig(a, threads=1)
        span["solve"] = time.perf_counter() - start
        done.set()

    worker = threading.Thread(target=work)
    last = time.perf_counter()
    longest = 0.0
    worker.start()
    while not done.is_set():
        now = time.perf_counter()
        longest = max(longest, now - last)
        last = now
    worker.join()
    assert longest < 0.5 * span["solve"], (longest, span)


def test_two_threads_give_the_bits_of_one():
    a, b = random_matrix(150, 32), random_matrix(150, 33)
    alone = [korvane.solve(m, vectors=True) for m in (a, b)]
    results = {}
    threads = [threading.Thread(target=lambda k=k, m=m: results.__setitem__(
        k, korvane.solve(m, vectors=True, threads=1))) for k, m in enumerate((a, b))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k in range(2):
        assert np.array_equal(results[k].vectors.view(np.uint64),
                              alone[k].vectors.view(np.uint64))


# A solve of order 3000 takes minutes on two shared cores; Ctrl-C during
# its long stages must end it within about a second (the library's tests
# cancel the QR iteration too, which a matrix of this order reaches only
# after tens of seconds of reduction). The triangular matrix is of order
# 4000: its back-substitution alone takes about 5 s, where at 3000 it could
# end within the 2 s before Ctrl-C. The orthogonal reduction with Q of order
# 4000 takes some seconds even on every core of a quiet machine.
CHILD = """
import signal, sys, time
import numpy as np
import korvane
# Python leaves SIGINT ignored when it starts with it ignored (a background
# job of a shell without job control): Ctrl-C is what is tested here.
signal.signal(signal.SIGINT, signal.default_int_handler)
n = 3000 if sys.argv[1] == "dense" else 4000
a = np.random.default_rng(1).standard_normal((n, n))
if sys.argv[1] == "triangular":
    a = np.triu(a)      # every eigenvalue isolated: the back-substitution runs
print("solving", flush=True)
try:
    if sys.argv[1] == "hessenberg":
        korvane.hessenberg(a, calc_q=True)
    else:
        korvane.eig(a)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", time.perf_counter(), flush=True)
"""


@pytest.mark.parametrize("matrix, stage", [
    ("dense", "the reduction"),
    ("triangular", "the back-substitution"),
    ("hessenberg", "the orthogonal reduction"),
])
def test_ctrl_c_interrupts_a_long_solve(matrix, stage):
    env = dict(os.environ, PYTHONPATH=str(Path(korvane.__file__).parents[1]))
    child = subprocess.Popen([sys.executable, "-c", CHILD, matrix], stdout=subprocess.PIPE,
                             text=True, env=env)
    try:
        assert child.stdout.readline() == "solving\n"
        time.sleep(2.0)
        sent = time.perf_counter()
        child.send_signal(signal.SIGINT)
        line = child.stdout.readline()
        child.wait(timeout=30)
    finally:
        child.kill()
    words = line.split()
    assert words[:1] == ["interrupted"], f"{stage}: {line!r}"
    # perf_counter is the same clock in both processes on Linux. Typically
    # a tenth of a second; the margin is for a machine that others load.
    assert float(words[1]) - sent < 2.0, stage
    assert child.returncode == 0
