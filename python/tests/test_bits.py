"""The package gives the program's doubles: those of
`korvane --format json --digits 17` and those of the library's stages as
korvane_dump prints them, on 1 and 2 threads, with and without vectors and
condition numbers."""

import json
import subprocess

import numpy as np
import pytest

import korvane
from conftest import graded_matrix, random_matrix, structured_matrices

MATRICES = [("random 7", random_matrix(7, 21)), ("graded 16", graded_matrix(16, 22))] + \
           [(name, a) for name, a, _ in structured_matrices()] + \
           [("random 520", random_matrix(520, 23))]  # above 500: the second thread works

# The condition numbers run on one thread whatever the count, and take long
# at n = 520: there they are left to the small matrices.
def with_condition(a):
    return a.shape[0] < 100


def write_matrix(path, a):
    """The program's input format; repr gives each double back exactly."""
    n = a.shape[0]
    path.write_text(f"{n}\n" + "\n".join(" ".join(repr(float(x)) for x in row) for row in a) + "\n")


def u64(x):
    return np.ascontiguousarray(np.asarray(x, dtype=np.float64)).view(np.uint64)


def number(x):
    """JSON's null stands for infinities and NaN; the test's values tell
    which one is meant from the field."""
    return np.nan if x is None else x


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("name, a", MATRICES, ids=[m[0] for m in MATRICES])
def test_bits_equal_the_programs_json(tmp_path, program, name, a, threads):
    path = tmp_path / "m.txt"
    write_matrix(path, a)
    for vectors, condition in [(False, False), (True, False), (True, True)][:3 if with_condition(a) else 2]:
        args = [str(program), "--format", "json", "--digits", "17", "-q",
                "--threads", str(threads), str(path)]
        args += ["-v"] * vectors + ["--condition"] * condition
        done = subprocess.run(args, capture_output=True, text=True, check=True)
        # -0 must stay a negative zero.
        want = json.loads(done.stdout, parse_int=float)
        r = korvane.solve(a, vectors=vectors, condition=condition, threads=threads)
        assert r.ierr == want["ierr"]
        values = np.array([[number(x) for x in pair] for pair in want["eigenvalues"]])
        assert np.array_equal(u64(r.wr), u64(values[:, 0]))
        assert np.array_equal(u64(r.wi), u64(values[:, 1]))
        if vectors:
            columns = np.array([[[number(x) for x in c] for c in v]
                                for v in want["eigenvectors"]])
            assert np.array_equal(u64(r.vr.real), u64(columns[:, :, 0].T))
            assert np.array_equal(u64(r.vr.imag), u64(columns[:, :, 1].T))
        else:
            assert "eigenvectors" not in want and r.vr is None
        if condition:
            inf = lambda v: np.array([np.inf if x is None else x for x in v])
            assert np.array_equal(u64(r.condition), u64(inf(want["condition"])))
            assert np.array_equal(u64(r.error_bound), u64(inf(want["error_bound"])))


def read_dump(lines, n):
    """One solve of korvane_dump: ierr, wr, wi, and the rows that follow."""
    words = lambda line: np.array([int(h, 16) for h in line.split()[-n:]], dtype=np.uint64)
    ierr = int(next(lines).split()[1])
    wr, wi = words(next(lines)), words(next(lines))
    return ierr, wr, wi, words


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("name, a", MATRICES, ids=[m[0] for m in MATRICES])
def test_bits_equal_the_librarys(tmp_path, dump_tool, name, a, threads):
    path = tmp_path / "m.txt"
    write_matrix(path, a)
    n = a.shape[0]
    every = ["--all"] if with_condition(a) else []
    out = subprocess.run([str(dump_tool), *every, "--threads", str(threads), str(path)],
                         capture_output=True, text=True, check=True).stdout
    lines = iter(out.splitlines())
    ierr, wr, wi, words = read_dump(lines, n)
    vectors = np.array([words(next(lines)) for _ in range(n)])
    r = korvane.solve(a, vectors=True, threads=threads)
    assert r.ierr == ierr == -1
    assert np.array_equal(u64(r.wr), wr) and np.array_equal(u64(r.wi), wi)
    assert np.array_equal(u64(r.vectors), vectors)
    values = korvane.solve(a, threads=threads)
    assert np.array_equal(u64(values.wr), wr) and np.array_equal(u64(values.wi), wi)
    for balance in ["classic", "careful", "none"] if every else []:
        assert next(lines).startswith("balancing")
        ierr, wr, wi, words = read_dump(lines, n)
        right = np.array([words(next(lines)) for _ in range(n)])
        cond, bound = words(next(lines)), words(next(lines))
        left = np.array([words(next(lines)) for _ in range(n)])
        r = korvane.solve(a, vectors=True, condition=True, balance=balance, threads=threads)
        assert np.array_equal(u64(r.wr), wr) and np.array_equal(u64(r.wi), wi)
        assert np.array_equal(u64(r.vectors), right)
        assert np.array_equal(u64(r.condition), cond)
        assert np.array_equal(u64(r.error_bound), bound)
        # The left vectors in the layout of the right ones.
        assert np.array_equal(u64(r.vl.real[:, r.wi >= 0]), left[:, r.wi >= 0])
        pairs = np.flatnonzero(r.wi > 0)
        assert np.array_equal(u64(r.vl.imag[:, pairs]), left[:, pairs + 1])


# The command line's options that the package has, each way: every
# balancing, vectors and condition numbers on and off. Every array the
# package returns (the left vectors among them) must be the JSON's, bit for
# bit; the command-line tests hold the JSON to the library under the same
# options and under every order and phase as well.
PARITY_MATRICES = [
    ("random 6, complex pairs", random_matrix(6, 32)),
    ("isolated", np.block([[random_matrix(3, 34), random_matrix(3, 33)],
                           [np.zeros((3, 3)), np.triu(random_matrix(3, 35), 1) + np.diag([4.0, -2.0, 0.5])]])),
]


def json_vectors(vectors):
    return np.array([[[number(x) for x in c] for c in v] for v in vectors])


@pytest.mark.parametrize("balance", ["classic", "careful", "none"])
@pytest.mark.parametrize("name, a", PARITY_MATRICES, ids=[m[0] for m in PARITY_MATRICES])
def test_every_option_gives_the_programs_bits(tmp_path, program, name, a, balance):
    path = tmp_path / "m.txt"
    write_matrix(path, a)
    for vectors in (False, True):
        for condition in (False, True):
            args = [str(program), "--format", "json", "-q", "--balance", balance, str(path)]
            args += ["-v"] * vectors + ["--condition"] * condition
            done = subprocess.run(args, capture_output=True, text=True, check=True)
            want = json.loads(done.stdout, parse_int=float)
            r = korvane.solve(a, vectors=vectors, condition=condition, balance=balance)
            assert r.ierr == want["ierr"] == -1
            assert np.any(r.wi != 0), "a complex pair, whose vectors take two columns"
            values = np.array([[number(x) for x in pair] for pair in want["eigenvalues"]])
            assert np.array_equal(u64(r.wr), u64(values[:, 0]))
            assert np.array_equal(u64(r.wi), u64(values[:, 1]))
            for got, key in [(r.vr, "eigenvectors"), (r.vl, "left_vectors")]:
                wanted = vectors if key == "eigenvectors" else condition
                assert (got is not None) == wanted and (key in want) == wanted, key
                if wanted:
                    columns = json_vectors(want[key])
                    assert np.array_equal(u64(got.real), u64(columns[:, :, 0].T)), key
                    assert np.array_equal(u64(got.imag), u64(columns[:, :, 1].T)), key
            for got, key in [(r.condition, "condition"), (r.error_bound, "error_bound")]:
                assert (got is not None) == condition and (key in want) == condition, key
                if condition:
                    wanted = np.array([np.inf if x is None else x for x in want[key]])
                    assert np.array_equal(u64(got), u64(wanted)), key
