"""Fixtures of the varlo package's tests: AGE files written by `varlo synth`, and what the
command-line tool makes of them, to compare the module with.

The tests import the installed package (scripts/test.d installs it into a throwaway
directory first); VARLO_CLI names the tool, by default the native build's.
"""
import contextlib
import json
import os
import struct
import subprocess
import time
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
CLI = Path(os.environ.get("VARLO_CLI", ROOT / "build" / "native" / "tools" / "varlo" / "varlo"))

# The AGE header fields the tests rewrite.
AGE_HEADER_SIZE = 2048
AGE_YEAR = 4  # int16; a stored year below 1900 counts from 2000
AGE_INTERVAL_CODE = 53  # int8
AGE_CHANNEL_COUNT = 54  # int8
RECORD_HEADER_SIZE = 2048

# Seconds a test waits at most for an event it is waiting for: far beyond anything a busy
# machine of two processors takes, so that it only turns an event that never comes into a
# failure instead of a hang. No verdict rests on it.
SAFETY_LIMIT = 600


def wait_for(happened, what):
    """Waits until happened() is true: a state of another process or of the file system
    that nothing announces, so it is looked at again and again."""
    limit = time.monotonic() + SAFETY_LIMIT
    while not happened():
        if time.monotonic() > limit:
            raise AssertionError(f"{what} did not happen within {SAFETY_LIMIT} s")
        time.sleep(0.005)


def pytest_configure(config):
    # Debian's distributed and tornado disagree about event loops; nothing of ours.
    config.addinivalue_line("filterwarnings",
                            "ignore:make_current is deprecated:DeprecationWarning")
    config.addinivalue_line("filterwarnings", "ignore:path is deprecated:DeprecationWarning")


def run_cli(*args, check=True):
    result = subprocess.run([str(CLI), *map(str, args)], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"varlo {' '.join(map(str, args))}: {result.stderr}")
    return result


@pytest.fixture(scope="session")
def synth(tmp_path_factory):
    """synth(name, **options) -> the path of an AGE file `varlo synth` wrote with the
    options (channels, rate, seconds, format, start, seed); made once per session."""
    folder = tmp_path_factory.mktemp("synth")
    made = {}

    def make(name, **options):
        if name not in made:
            path = folder / name
            flags = [x for key, value in options.items() for x in (f"--{key}", value)]
            run_cli("synth", path, *flags)
            made[name] = path
        return made[name]

    return make


@pytest.fixture(scope="session")
def int_file(synth):
    return synth("int.dat", channels=3, rate=7812.5, seconds=1.5, seed=4)


@pytest.fixture(scope="session")
def float_file(synth):
    return synth("float.age", channels=2, rate=250, seconds=9, format="float", seed=5)


def cli_record(path, out_dir):
    """The RecordHeader and the frames `varlo convert --format rec` stores for the file."""
    run_cli("convert", path, "-o", out_dir, "--format", "rec")
    (rec,) = Path(out_dir).glob("*.rec")
    raw = rec.read_bytes()
    return raw[:RECORD_HEADER_SIZE], raw[RECORD_HEADER_SIZE:]


def cli_info(path):
    return json.loads(run_cli("info", "--json", path, check=False).stdout)[0]


def rewrite_header(source, target, **fields):
    """Copies an AGE file with header fields replaced: year (stored int16), interval_code,
    channel_count."""
    raw = bytearray(Path(source).read_bytes())
    formats = {"year": (AGE_YEAR, "<h"), "interval_code": (AGE_INTERVAL_CODE, "<b"),
               "channel_count": (AGE_CHANNEL_COUNT, "<b")}
    for name, value in fields.items():
        offset, fmt = formats[name]
        struct.pack_into(fmt, raw, offset, value)
    Path(target).write_bytes(raw)
    return target


def same_bits(a, b):
    a, b = np.ascontiguousarray(a, np.float32), np.ascontiguousarray(b, np.float32)
    return a.shape == b.shape and np.array_equal(a.view(np.uint32), b.view(np.uint32))


@contextlib.contextmanager
def piped(path):
    """The file's bytes in a pipe whose writer has closed, as a path to open."""
    reading, writing = os.pipe()
    try:
        with os.fdopen(writing, "wb") as writer:
            writer.write(path.read_bytes())  # less than the pipe holds
        yield f"/dev/fd/{reading}"
    finally:
        os.close(reading)
