"""Reading AGE files into Recordings: whole, by window and channel, or in blocks."""
import json
import os

import numpy as np

from . import _varlo
from ._recording import Channel, Recording
from ._select import channels_text, position_text, whole_number

#: Frames a stream is read in when its length is unknown.
_STREAM_PIECE = 65536
#: The most threads one large read is spread over, unless told.
_THREADS = 4


def info(path):
    """The file's header and what the plug-in makes of it, as a dict with the very fields
    `varlo info --json` prints for the file (the same code makes both): file, accepted,
    reason, file_size, and when the header could be read start_time, record_start_time,
    interval_code, sample_rate, channel_count, sample_format, sample_format_byte,
    identifier, free_text, frames, duration_seconds, trailing_bytes and channels.

    Never raises for a bad file: like the tool, it says why in "accepted" and "reason", so
    that a whole directory can be surveyed.
    """
    return json.loads(_varlo.info_json(os.fsencode(path)))


class OpenFile:
    """An open reader and the metadata every Recording of it shares."""

    def __init__(self, path):
        self.path = os.fsdecode(path)
        self.reader = _varlo.Reader(os.fsencode(path))
        r = self.reader
        self.frames = r.frames
        self.rate = r.rate
        self.period_ns = r.period_ns
        self.columns = r.column_names
        self.start_seconds = r.start_seconds
        self.described = [Channel(*c) for c in r.channels]
        self.identifier = r.identifier
        self.text = r.free_text.decode("latin-1")
        self.record_header = r.record_header

    def recording(self, data, first_frame, numbers):
        return Recording(data, rate=self.rate, period_ns=self.period_ns, first_frame=first_frame,
                         start_seconds=self.start_seconds,
                         channels=tuple(self.described[n - 1] for n in numbers),
                         columns=tuple(self.columns[n - 1] for n in numbers),
                         identifier=self.identifier, text=self.text, path=self.path,
                         record_header=self.record_header)

    def select(self, start, stop, channels):
        numbers, first, end = _varlo.resolve_selection(
            self.reader, channels_text(channels), position_text(start, "start"),
            position_text(stop, "stop"))
        count = None if end is None else end - first
        self.windowed = start is not None or stop is not None
        if self.frames is None and first > 0 and self._skip_stream(first) < first:
            self.check_frames(0)  # the stream ended before the window's start
        return first, count, numbers

    def check_frames(self, frames):
        """Refuses a stream's window that turned out to hold no frame (a file's was refused
        when it was resolved), as `varlo convert` refuses it."""
        if self.frames is None and self.windowed and frames <= 0:
            raise ValueError(_varlo.STREAM_WINDOW_WITHOUT_FRAMES)

    def _skip_stream(self, frames):
        """Reads up to `frames` frames of the stream and drops them; answers how many."""
        done = 0
        while done < frames:
            got = self.reader.read(done, min(_STREAM_PIECE, frames - done), [1]).shape[0]
            if got == 0:
                break
            done += got
        return done


def thread_count(threads):
    if threads is None:
        return _THREADS
    # The reader spreads a read over no more threads than the machine has processors.
    return min(whole_number(threads, "threads", 1), os.cpu_count() or 1)


def _check_out(out, channel_count):
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
    if out.ndim != 2 or out.shape[1] != channel_count:
        raise ValueError(f"out must have the shape (frames, {channel_count}), not {out.shape}")


def _read_stream(f, first, count, numbers):
    pieces, done = [], 0
    while count is None or done < count:
        want = _STREAM_PIECE if count is None else min(_STREAM_PIECE, count - done)
        piece = f.reader.read(first + done, want, numbers)
        pieces.append(piece)
        done += piece.shape[0]
        if piece.shape[0] < want:
            break
    if len(pieces) == 1:
        return pieces[0]
    return np.concatenate(pieces) if pieces else np.empty((0, len(numbers)), np.float32)


def read(path, start=None, stop=None, channels=None, *, out=None, threads=None):
    """Reads frames of an AGE file into a Recording.

    start, stop
        The window [start, stop), as `varlo convert --from/--to` has it: a frame number
        (any integral number, 0 the first frame), the seconds from the recording's start
        (any other real number: float, Fraction, numpy's floats), an aware datetime or a
        numpy datetime64 in UTC, which stands for the first frame at or after that time,
        or a str as --from takes it ("1000", "2.5s", "2024-05-01T12:00:02.5Z"). None: the
        first frame, and the end of the file. Clipped to the file (a stream: to its end),
        however far beyond it; nothing counts from the end (a negative place raises
        ValueError), and a window without frames raises ValueError.
    channels
        None for every channel, or a channel number (int, 1-based), a str as --channels
        takes it ("1,ch103", "2-4": a plain number is a channel number, "ch103" the
        channel whose identifier is 103), or a list of those, in any order, each channel
        once. The columns of data follow the list.
    out
        A float32 C-contiguous array of (at least the frames, channels) to read into
        instead of a new one; with stop=None, as many frames as it has rows. data is then a
        view of its first rows.
    threads
        The most threads a large read is spread over, each with a reader of its own of the
        file that was opened and at least 16 MiB of it (None: 4; 1: the calling thread
        only; beyond the machine's processors, as many as those). The bits do not depend
        on it.

    Only the bytes of the frames asked for are read. A new data array owns the converted
    buffer itself: nothing is copied after the conversion. A stream (a pipe) is read from
    its start to its end; its pieces are joined once at the end. Ctrl-C raises
    KeyboardInterrupt even while the read waits for a pipe's writer.
    """
    threads = thread_count(threads)
    f = OpenFile(path)
    first, count, numbers = f.select(start, stop, channels)
    if out is not None:
        _check_out(out, len(numbers))
        if stop is None and (count is None or count > out.shape[0]):
            count = out.shape[0]
        got = f.reader.read_into(first, count, numbers, out, threads)
        data = out[:got]
    elif count is None or f.frames is None:
        data = _read_stream(f, first, count, numbers)
    else:
        data = f.reader.read(first, count, numbers, threads)
    f.check_frames(data.shape[0])
    return f.recording(data, first, numbers)


def blocks(path, frames=65536, start=None, stop=None, channels=None, *, overlap=0, out=None,
           threads=None):
    """Iterates over the window as Recordings of `frames` frames each (the last may be
    shorter), for files larger than memory. start, stop and channels as in read().

    overlap
        Frames each block repeats from the end of the one before (0 <= overlap < frames);
        they are kept from that block, not read again.
    out
        A float32 C-contiguous array of (frames, channels) that every block is read into;
        each block's data is then a view of it, valid until the next block.
    threads
        As in read(), for blocks large enough to split.

    The file is opened, and its refusal raised, when blocks() is called.
    """
    frames = whole_number(frames, "frames", 1)
    overlap = whole_number(overlap, "overlap", 0)
    if overlap >= frames:
        raise ValueError(f"overlap must be a whole number in 0..{frames - 1}, not {overlap}")
    threads = thread_count(threads)
    f = OpenFile(path)
    first, count, numbers = f.select(start, stop, channels)
    if out is not None:
        _check_out(out, len(numbers))
        if out.shape[0] < frames:
            raise ValueError(f"out has {out.shape[0]} rows, fewer than frames={frames}")
    return _blocks(f, first, count, numbers, frames, overlap, out, threads)


def _blocks(f, first, count, numbers, frames, overlap, out, threads):
    end = None if count is None else first + count
    position, kept = first, None  # kept: the tail of the block before
    while end is None or position < end:
        size = frames if end is None else min(frames, end - position)
        carried = 0 if kept is None else kept.shape[0]
        if out is None and f.frames is None:
            # A stream's block comes in pieces: its size need not fit in memory before the
            # stream has ended.
            block = _read_stream(f, position + carried, size - carried, numbers)
            if carried:
                block = np.concatenate([kept, block])
            got = block.shape[0]
        elif out is None and carried == 0:
            block = f.reader.read(position, size, numbers, threads)
            got = block.shape[0]
        else:
            block = out if out is not None else np.empty((size, len(numbers)), np.float32)
            if carried:
                block[:carried] = kept
            got = carried + f.reader.read_into(position + carried, size - carried, numbers,
                                               block[carried:], threads)
            block = block[:got]
        if got == carried:  # a stream ended with the block before
            if position == first:
                f.check_frames(0)
            return
        yield f.recording(block, position, numbers)
        if got < size or (end is not None and position + got >= end):
            return
        if overlap:
            kept = block[got - overlap:]
            if out is not None:
                kept = kept.copy()  # the next block overwrites out
        position += got - overlap
