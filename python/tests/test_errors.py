"""What the module raises: refusals with the plug-in's reason, the system's errors with the
path, and bad arguments as TypeError or ValueError."""
import datetime as dt
import errno
import os

from fractions import Fraction

import numpy as np
import pytest

import varlo
from conftest import AGE_HEADER_SIZE, cli_info, rewrite_header


@pytest.mark.parametrize("fields, outcome", [
    (dict(channel_count=0), "bad_channel_count"),
    (dict(channel_count=17), "bad_channel_count"),
    (dict(interval_code=6), "bad_interval_code"),
    (dict(interval_code=-3), "bad_interval_code"),
])
def test_refused_headers_raise_with_the_reason(int_file, tmp_path, fields, outcome):
    path = rewrite_header(int_file, tmp_path / "refused.dat", **fields)
    for call in (varlo.read, varlo.blocks):
        with pytest.raises(varlo.RefusedFileError) as raised:
            call(path)
        error = raised.value
        assert isinstance(error, ValueError)
        assert error.outcome == outcome == varlo.Outcome(outcome)
        assert error.reason == cli_info(path)["reason"] == str(error)
        assert error.path == str(path)


def test_a_file_shorter_than_the_header_is_refused(tmp_path):
    path = tmp_path / "short.dat"
    path.write_bytes(bytes(AGE_HEADER_SIZE - 1))
    with pytest.raises(varlo.RefusedFileError, match=r"shorter than the 2048-byte header") as e:
        varlo.read(path)
    assert e.value.outcome == "shorter_than_header"


@pytest.mark.parametrize("make, kind, code", [
    (lambda tmp: tmp / "missing.dat", FileNotFoundError, errno.ENOENT),
    (lambda tmp: tmp, IsADirectoryError, errno.EISDIR),
])
def test_files_that_cannot_be_read_raise_oserror_with_the_path(tmp_path, make, kind, code):
    path = make(tmp_path)
    with pytest.raises(kind) as raised:
        varlo.read(path)
    assert raised.value.errno == code and raised.value.filename == str(path)


def test_a_file_that_shrinks_while_read_raises_oserror(int_file, tmp_path):
    path = tmp_path / "shrinking.dat"
    path.write_bytes(int_file.read_bytes())
    pieces = varlo.blocks(path, frames=1000)
    os.truncate(path, AGE_HEADER_SIZE + 12 * 1500)
    with pytest.raises(OSError, match="ended before the frames its size promised") as raised:
        list(pieces)
    assert raised.value.filename == str(path)


NAIVE = dt.datetime(2024, 5, 1, 12)


@pytest.mark.parametrize("arguments, kind, words", [
    (dict(start=[10]), TypeError, "start must be"),
    (dict(stop=True), TypeError, "not a bool"),
    (dict(start=float("nan")), ValueError, "not a time"),
    (dict(start=NAIVE), ValueError, "no time zone"),
    (dict(stop=np.datetime64("NaT")), ValueError, "NaT"),
    (dict(channels=0), ValueError, "'0' is neither a channel number"),
    (dict(channels=[1, 4]), ValueError, "channel 4 is not in the recording, which has 3"),
    (dict(channels="ch999"), ValueError, r"no channel has the identifier 999 \(the record"),
    (dict(channels=[]), ValueError, "'' is neither a channel number"),
    (dict(channels=[1.0]), TypeError, "a channel is a number"),
    (dict(channels=3.0), TypeError, "channels must be"),
    (dict(out=[[0.0] * 3]), TypeError, "numpy array"),
    (dict(out=np.zeros((10, 3))), TypeError, "float32"),
    (dict(out=np.zeros((10, 6), np.float32)[:, ::2]), TypeError, "C-contiguous"),
    (dict(out=np.zeros((10, 2), np.float32)), ValueError, r"shape \(frames, 3\)"),
    (dict(stop=20, out=np.zeros((10, 3), np.float32)), ValueError, "or more rows"),
    (dict(threads=0), ValueError, "threads must be"),
    (dict(threads=2.0), TypeError, "threads must be a whole number, not float"),
    (dict(start=float("inf")), ValueError, "not a time"),
])
def test_bad_arguments_raise(int_file, arguments, kind, words):
    with pytest.raises(kind, match=words):
        varlo.read(int_file, **arguments)


# The library's grammar, as `varlo convert --channels/--from/--to` has it: nothing counts
# from the end, a place is a number the reader counts in, a channel is named once, a plain
# number is a channel number (an identifier is "ch" and its number), and a window needs a frame.
@pytest.mark.parametrize("arguments, words", [
    (dict(start=-10), "'-10' is neither a frame number"),
    (dict(stop=Fraction(-1, 4)), "'-0.25' is neither a frame number"),
    (dict(start=2**70), "'1180591620717411303424' is neither"),
    (dict(start=1e30), "is neither a frame number"),
    (dict(channels=[2, 2]), "channel 2 is named twice"),
    (dict(channels="9"), "channel 9 is not in the recording, which has 3 channels"),
    (dict(start=2000, stop=100), "the window from 2000 to 100 holds no frame"),
    (dict(start=20000), "the window from 20000 to the end holds no frame of the recording "
                        r"\(frames 0 to 11719\)"),
])
def test_the_grammar_of_the_command_line_holds(int_file, arguments, words):
    with pytest.raises(ValueError, match=words):
        varlo.read(int_file, **arguments)


@pytest.mark.parametrize("arguments, kind, words", [
    (dict(frames=0), ValueError, "frames must be"),
    (dict(frames="10"), TypeError, "frames must be a whole number, not str"),
    (dict(frames=10, overlap=10), ValueError, "overlap must be"),
    (dict(frames=10, overlap=-1), ValueError, "overlap must be"),
    (dict(frames=10, overlap=np.bool_(True)), TypeError, "not a bool"),
    (dict(frames=10, out=np.zeros((5, 3), np.float32)), ValueError, "fewer than frames"),
])
def test_bad_block_arguments_raise(int_file, arguments, kind, words):
    with pytest.raises(kind, match=words):
        varlo.blocks(int_file, **arguments)


@pytest.mark.parametrize("call", [
    varlo.read, varlo.blocks, varlo.info,
    lambda path: varlo.convert(path, os.path.dirname(path)),
], ids=["read", "blocks", "info", "convert"])
def test_a_path_with_a_nul_byte_names_no_file(int_file, call):
    # Cut at the NUL, the path would name the file before it.
    with pytest.raises(ValueError, match="NUL"):
        call(f"{int_file}\0.dat")
