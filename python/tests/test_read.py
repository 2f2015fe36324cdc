"""varlo.read against `varlo convert --format rec`, windows and channel selections against the
whole read, and the Recording's metadata."""
import datetime as dt
import faulthandler
import os
import signal
import subprocess
import sys
import threading
from fractions import Fraction

import numpy as np
import pytest

import varlo
from conftest import AGE_HEADER_SIZE, SAFETY_LIMIT, cli_record, piped, same_bits, wait_for

UTC = dt.timezone.utc


@pytest.mark.parametrize("name, options", [
    ("int-7812.dat", dict(channels=3, rate=7812.5, seconds=1.3, seed=1)),
    ("int-16ch.dat", dict(channels=16, rate=125, seconds=20, seed=2)),
    ("float-1ch.age", dict(channels=1, rate=4000, seconds=0.7, format="float", seed=3)),
    ("empty.dat", dict(channels=2, rate=1000, seconds=0, seed=4)),
    ("sliced.dat", dict(channels=16, rate=7812.5, seconds=70, seed=8)),  # 35 MB: 2 threads
])
def test_read_gives_the_records_bits(synth, tmp_path, name, options):
    path = synth(name, **options)
    header, samples = cli_record(path, tmp_path)
    rec = varlo.read(path)
    expected = np.frombuffer(samples, "<f4").reshape(-1, options["channels"])
    assert same_bits(rec.data, expected)
    assert rec.record_header == header
    assert rec.data.dtype == np.float32 and rec.data.flags.c_contiguous
    # The array holds the converted buffer itself, not a copy of it.
    assert not rec.data.flags.owndata and type(rec.data.base).__name__ == "PyCapsule"


START = dt.datetime(2024, 5, 1, 12, tzinfo=UTC)  # the synth files' start
PERIOD = 128e-6  # 7812.5 per second


@pytest.mark.parametrize("start, stop, channels, rows, columns", [
    (100, 2000, None, slice(100, 2000), slice(None)),
    ("100", "0.256s", "3,1", slice(100, 2000), [2, 0]),  # the grammar's texts, as they are
    (None, 9000, [3, 1], slice(None, 9000), [2, 0]),
    (0.5, 1.0, None, slice(3907, 7813), slice(None)),  # the first frame at or after each
    (Fraction(1, 4), None, "ch102", slice(1954, None), [1]),  # 1953.125
    (START + dt.timedelta(seconds=0.25), np.datetime64("2024-05-01T12:00:01"), [2, 3],
     slice(1954, 7813), [1, 2]),
    ("2024-05-01T12:00:00.25Z", "1s", "2-3", slice(1954, 7813), [1, 2]),
    (START - dt.timedelta(days=1), START + dt.timedelta(days=1), 1, slice(None), [0]),
    (50, 5_000_000, None, slice(50, None), slice(None)),
    (1.1, None, None, slice(8594, None), slice(None)),  # 8593.75: 1.1 is a hair above
])
def test_windows_and_channels_are_slices_of_the_whole(int_file, start, stop, channels, rows,
                                                      columns):
    whole = varlo.read(int_file)
    part = varlo.read(int_file, start, stop, channels)
    assert same_bits(part.data, whole.data[rows][:, columns])
    assert part.data.flags.c_contiguous
    first = range(whole.frames)[rows].start if part.frames else part.first_frame
    assert part.first_frame == first
    assert part.start == START + dt.timedelta(microseconds=128 * first)
    assert [c.number for c in part.channels] == [whole.channels[i].number for i in
                                                 np.arange(3)[columns]]


@pytest.mark.parametrize("start, stop, channels", [
    (None, None, None),
    (7, 546_872, [16, 2]),
    (10_000, None, "ch116"),
])
def test_a_read_spread_over_threads_gives_the_same_bits(synth, start, stop, channels):
    path = synth("sliced.dat", channels=16, rate=7812.5, seconds=70, seed=8)
    alone = varlo.read(path, threads=1)
    together = varlo.read(path, start, stop, channels, threads=3)
    columns = [c.number - 1 for c in together.channels]
    assert same_bits(together.data, alone.data[start:stop][:, columns])


def test_every_thread_reads_the_file_that_was_opened(synth, tmp_path):
    source = synth("sliced.dat", channels=16, rate=7812.5, seconds=70, seed=8)
    path = tmp_path / "renamed.dat"
    os.link(source, path)
    # Another file of the same header and size, its samples all zero, takes the name after
    # the file is opened and before a read large enough to be spread over threads.
    other = tmp_path / "other.dat"
    other.write_bytes(source.read_bytes()[:AGE_HEADER_SIZE])
    os.truncate(other, source.stat().st_size)
    pieces = varlo.blocks(path, frames=1 << 20, threads=4)
    os.replace(other, path)
    (block,) = pieces
    assert same_bits(block.data, varlo.read(source, threads=1).data)


@pytest.mark.parametrize("odd, plain", [
    (dict(threads=2**40), dict(threads=1)),  # more threads than processors: as many as those
    (dict(threads=np.int64(2)), dict(threads=2)),
    (dict(start=np.int64(10), stop=np.int32(500)), dict(start=10, stop=500)),
    (dict(start=Fraction(1, 2), stop=np.float32(1.25)), dict(start=0.5, stop=1.25)),
    (dict(start=Fraction(1, 3)), dict(start="0.333333333")),  # to the nanosecond
    (dict(stop=2**62), dict()),  # far past the end: to the end
    (dict(start=np.datetime64("2024-05-01T12:00:00.000128001")), dict(start=2)),  # ns
    (dict(start=np.datetime64("2024-05-01", "D")), dict()),  # before the recording's start
])
def test_any_integral_or_real_number_is_taken_as_its_value(int_file, odd, plain):
    got, want = varlo.read(int_file, **odd), varlo.read(int_file, **plain)
    assert same_bits(got.data, want.data) and got.first_frame == want.first_frame


@pytest.mark.parametrize("frames, window", [
    (300, dict(start=999)),
    (300, dict(start=10, stop=5000)),  # past the end
    (300, dict(start=0.5)),
    (300, dict(stop=2**62)),
    (2**70, dict(start=10)),  # one block of all there is
])
def test_a_stream_gives_what_the_file_gives(synth, frames, window):
    path = synth("stream.dat", channels=2, rate=1000, seconds=1, seed=9)
    whole = varlo.read(path, **window)
    with piped(path) as stream:
        got = varlo.read(stream, **window)
    assert same_bits(got.data, whole.data) and got.first_frame == whole.first_frame
    with piped(path) as stream:
        pieces = [(b.first_frame, b.data) for b in varlo.blocks(stream, frames, **window)]
    expected = [(b.first_frame, b.data) for b in varlo.blocks(path, frames, **window)]
    assert [first for first, _ in pieces] == [first for first, _ in expected]
    assert all(same_bits(a, b) for (_, a), (_, b) in zip(pieces, expected))


@pytest.mark.parametrize("window", [
    dict(start=1000),  # the stream's end
    dict(start=5000, stop=6000),  # past it
    dict(start="2024-05-01T13:00:00Z"),
])
def test_a_streams_window_without_frames_is_refused_as_a_files(synth, window):
    path = synth("stream.dat", channels=2, rate=1000, seconds=1, seed=9)
    with pytest.raises(ValueError, match="holds no frame of the recording"):
        varlo.read(path, **window)
    for attempt in (lambda s: varlo.read(s, **window), lambda s: list(varlo.blocks(s, **window))):
        with piped(path) as stream, pytest.raises(ValueError,
                                                  match=varlo._varlo.STREAM_WINDOW_WITHOUT_FRAMES):
            attempt(stream)


def test_recording_describes_the_file(int_file):
    info = varlo.info(int_file)
    rec = varlo.read(int_file, start=10, stop=20, channels=["ch103", 1])
    assert rec.rate == 7812.5 and isinstance(rec.rate, float)
    assert rec.start == START + dt.timedelta(microseconds=1280)
    assert rec.end == START + dt.timedelta(microseconds=2560)
    times = rec.times()
    assert times.dtype == np.dtype("datetime64[ns]") and times.shape == (10,)
    assert times[0] == np.datetime64("2024-05-01T12:00:00.001280")
    assert np.all(np.diff(times) == np.timedelta64(128_000, "ns"))
    assert rec.identifier == info["identifier"] and rec.text == info["free_text"]
    assert rec.path == str(int_file)
    for got, number in zip(rec.channels, [3, 1]):
        shown = info["channels"][number - 1]
        assert (got.number, got.identifier, got.gain_code, got.gain) == (
            number, shown["identifier"], shown["gain_code"], shown["gain"])
        assert got.pos_scale == np.float32(shown["pos_scale"])
        assert got.neg_scale == np.float32(shown["neg_scale"])
    assert "10 frames × 2 channels at 7812.5 Hz from 2024-05-01T12:00:00.001280Z" in repr(rec)


def test_read_into_the_callers_buffer(int_file):
    whole = varlo.read(int_file)
    out = np.full((1000, 2), np.nan, np.float32)
    rec = varlo.read(int_file, start=200, channels=[2, 3], out=out)
    assert rec.data.base is out and rec.frames == 1000
    assert same_bits(out, whole.data[200:1200, 1:])
    short = varlo.read(int_file, start=whole.frames - 10, channels=[2, 3], out=out)
    assert short.frames == 10 and same_bits(short.data, whole.data[-10:, 1:])


def test_a_pipe_is_read_to_its_end_without_holding_the_gil(synth, tmp_path):
    int_file = synth("pipe.dat", channels=3, rate=7812.5, seconds=10, seed=6)  # 0.9 MB
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    # Opened for reading and writing, the pipe has a writer before the reader comes.
    writer = os.open(fifo, os.O_RDWR)
    got = {}
    reader = threading.Thread(target=lambda: got.setdefault("rec", varlo.read(fifo, start=100)))
    # The file is many times the pipe's buffer: this thread can only write the rest while
    # the reader waits in the pipe without the GIL. Should it hold the GIL, end the run.
    faulthandler.dump_traceback_later(SAFETY_LIMIT, exit=True)
    try:
        reader.start()
        data = memoryview(int_file.read_bytes())
        while data:
            data = data[os.write(writer, data[:65536]):]
        os.close(writer)
        reader.join()
    finally:
        faulthandler.cancel_dump_traceback_later()
    assert same_bits(got["rec"].data, varlo.read(int_file).data[100:])


def _waits_in_reading(pid, path):
    """Whether the process's main thread is blocked in read(2) of the file at `path`."""
    try:
        with open(f"/proc/{pid}/syscall") as state:
            fields = state.read().split()
        # 0: read on x86_64, its first argument the descriptor; "running" when in no call.
        return (len(fields) > 1 and fields[0] == "0" and
                os.readlink(f"/proc/{pid}/fd/{int(fields[1], 16)}") == str(path))
    except OSError:  # the process has gone
        return False


@pytest.mark.parametrize("call", ["read", "info"])  # info counts a stream's frames
@pytest.mark.parametrize("written", [
    1000,  # part of the header: the wait is in opening the file
    AGE_HEADER_SIZE + 12 * 10 + 5,  # the header and ten frames: the wait is in reading them
], ids=["in-the-header", "in-the-frames"])
def test_ctrl_c_ends_a_read_that_waits_for_an_idle_writer(int_file, tmp_path, written, call):
    fifo = tmp_path / "idle"
    os.mkfifo(fifo)
    # This process is the writer: it writes the first bytes and then nothing more.
    writer = os.open(fifo, os.O_RDWR)
    try:
        os.write(writer, int_file.read_bytes()[:written])
        reader = subprocess.Popen(
            [sys.executable, "-c", f"import sys, varlo; varlo.{call}(sys.argv[1])", str(fifo)],
            stderr=subprocess.PIPE, text=True)
        # Once the reader has taken every byte, it waits in the pipe for more. A signal sent
        # then finds it inside the read; one sent before could come ahead of the wait.
        wait_for(lambda: reader.poll() is not None or _waits_in_reading(reader.pid, fifo),
                 "the reader's wait in the pipe")
        assert reader.poll() is None, reader.stderr.read()
        reader.send_signal(signal.SIGINT)
        try:
            reader.wait(timeout=SAFETY_LIMIT)
        except subprocess.TimeoutExpired:
            reader.kill()
            reader.wait()
    finally:
        os.close(writer)
    errors = reader.stderr.read()
    assert reader.returncode == -signal.SIGINT, errors
    assert errors.rstrip().endswith("KeyboardInterrupt")
