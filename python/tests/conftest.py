"""Shared pieces of the korvane package's tests: the matrices, and the
program and dump tool of the build tree for the tests of the bits.

The build tree is the one the package was imported from (build/python/korvane
lies in build/); KORVANE_BUILD_DIR names another. Tests that need the
program skip without it, as for an installed package."""

import os
from pathlib import Path

import numpy as np
import pytest

import korvane


def build_dir():
    named = os.environ.get("KORVANE_BUILD_DIR")
    if named:
        return Path(named)
    return Path(korvane.__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def program():
    path = build_dir() / "driver" / "korvane"
    if not path.is_file():
        pytest.skip(f"no korvane program at {path}")
    return path


@pytest.fixture(scope="session")
def dump_tool():
    path = build_dir() / "tools" / "korvane_dump"
    if not path.is_file():
        pytest.skip(f"no korvane_dump at {path}")
    return path


def random_matrix(n, seed):
    return np.random.default_rng(seed).standard_normal((n, n))


def graded_matrix(n, seed):
    """Entries from 1 down to about 1e-12 across rows and columns: balancing
    has work to do."""
    d = np.logspace(0, -6, n)
    return d[:, None] * random_matrix(n, seed) * d[None, :]


def structured_matrices():
    """(name, matrix, why it is interesting)."""
    n = 12
    companion = np.diag(np.ones(n - 1), -1)
    companion[:, -1] = -np.arange(1, n + 1)
    rotation = np.array([[0.0, -1.0], [1.0, 0.0]])
    return [
        ("companion", companion, "a polynomial's roots, complex pairs and real ones"),
        ("rotation", rotation, "one complex pair +-i, nothing real"),
        ("triangular", np.triu(random_matrix(6, 5)) + np.diag(np.arange(6.0)),
         "balancing isolates every eigenvalue"),
        ("block", np.block([[random_matrix(4, 6), random_matrix(4, 7)[:, :3]],
                            [np.zeros((3, 4)), np.diag([5.0, -2.0, 0.5])]]),
         "isolated eigenvalues beside a dense block"),
        ("circulant", np.array([np.roll(np.arange(1.0, 8.0), k) for k in range(7)]),
         "a normal matrix, eigenvalues on a circle and one real"),
        ("graded", graded_matrix(10, 8), "entries over twelve orders of magnitude"),
    ]
