"""Fixtures for the tests of the Python module oku.

Archives are made by the project's own test writer, whose path the environment variable
OKU_WRITER gives (ctest sets it, and PYTHONPATH to the built module's folder), from recipes in
the language of tests/writer/recipe.hpp.
"""
import itertools
import os
import random
import subprocess

import pytest


@pytest.fixture
def make_archive(tmp_path):
    """make_archive(recipe, files=None) builds the archive a recipe describes and returns its
    path; files maps file names to bytes written beside the recipe, for its data-file= keys."""
    writer = os.environ.get("OKU_WRITER")
    if not writer:
        pytest.fail("OKU_WRITER must name the test archive writer (build/tests/oku_writer)")
    numbers = itertools.count()

    def make(recipe, files=None):
        folder = tmp_path / f"archive{next(numbers)}"
        folder.mkdir()
        for name, data in (files or {}).items():
            (folder / name).write_bytes(data)
        (folder / "recipe").write_text(recipe, encoding="ascii")
        output = folder / "TEST.OKU"
        run = subprocess.run([writer, str(folder / "recipe"), str(output)], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        return output

    return make


@pytest.fixture
def sample_bytes():
    """sample_bytes(size, seed=1) gives size bytes that pack as real files do."""
    return make_sample_bytes


def make_sample_bytes(size, seed=1):
    """size bytes that pack as real files do: runs of text that repeat, between random bytes."""
    rng = random.Random(seed)
    words = [b"member", b"archive", b"\r\n", b"DOS ", b"\x00\x00\x00\x00", b"packed ", b"0123456789"]
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.2:
            out += rng.randbytes(rng.randrange(1, 64))
        else:
            out += rng.choice(words) * rng.randrange(1, 8)
    return bytes(out[:size])
