"""A campaign's files as one inventory, and one identifier's time across its files as one
run of frames, by the library's scan and its plan: which file gives which frames, where
files overlap, and which frames no file holds."""
import datetime as _dt
import json
import os
from typing import NamedTuple

import numpy as np

from . import _varlo
from ._recording import Channel, Recording
from ._select import NS_PER_SECOND, channels_text, moment_text, seconds_text


class Gap(NamedTuple):
    """Frames of a run that no file holds."""

    first: int  #: the index in data of the first frame missing
    frames: int  #: how many
    start: np.datetime64  #: its time, datetime64[ns]
    stop: np.datetime64  #: the time of the frame after it


def _path_list(paths):
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    try:
        return [os.fsencode(p) for p in paths]
    except TypeError:
        raise TypeError("paths must be a path (str, bytes, os.PathLike) or a list of them, not "
                        f"{type(paths).__name__}") from None


def _utc(texts):
    import pandas as pd

    # Years beyond datetime64[ns] (before 1678, after 2261) are NaT; the seconds columns
    # still hold them.
    return pd.to_datetime(pd.Series(texts, dtype="object"), utc=True, errors="coerce")


class Inventory:
    """What scan found: one row per file in `files`, one per gap or overlap in `coverage`.

    files
        pandas DataFrame, one row per file in the order scanned, with the columns of
        `varlo scan --json`'s files (file, accepted, reason, identifier, start_time,
        start_seconds, end_time, end_seconds, sample_rate, channel_count, frames,
        duration, duration_seconds, trailing_bytes), start_time and end_time as
        datetime64[ns, UTC], and path, the file's name for opening.
    coverage
        pandas DataFrame, one row per gap or overlap between an identifier's consecutive
        files: identifier, kind ("gap" or "overlap"), start, end (datetime64[ns, UTC]),
        seconds, before and after (the files on either side).
    identifiers
        The identifiers of the files that hold time, ascending.
    errors
        Why a directory gave no file, one text each.
    report
        The whole report as `varlo scan --json` prints it, as a dict.
    """

    def __init__(self, native):
        self._native = native
        self.paths = [os.fsdecode(p) for p in native.paths()]
        self.errors = list(native.errors)
        self._report = None
        self._files = None
        self._coverage = None

    @property
    def report(self):
        if self._report is None:
            self._report = json.loads(self._native.json())
        return self._report

    @property
    def files(self):
        if self._files is None:
            import pandas as pd

            files = pd.DataFrame(self.report["files"], columns=_FILE_COLUMNS)
            for column in ("start_time", "end_time"):
                files[column] = _utc(files[column])
            for column in ("identifier", "channel_count", "frames", "trailing_bytes"):
                files[column] = files[column].astype("Int64")
            files["path"] = self.paths
            self._files = files
        return self._files

    @property
    def coverage(self):
        if self._coverage is None:
            import pandas as pd

            rows = []
            for c in self.report["coverage"]:
                for kind, junctions in (("gap", c["gaps"]), ("overlap", c["overlaps"])):
                    for j in junctions:
                        rows.append((c["identifier"], kind, j["start"], j["end"], j["seconds"],
                                     j["before"], j["after"]))
            coverage = pd.DataFrame(rows, columns=["identifier", "kind", "start", "end", "seconds",
                                                   "before", "after"])
            coverage["start"], coverage["end"] = _utc(coverage["start"]), _utc(coverage["end"])
            self._coverage = coverage.sort_values(["identifier", "start"], kind="stable",
                                                  ignore_index=True)
        return self._coverage

    @property
    def identifiers(self):
        return self._native.identifiers()

    def plan(self, identifier, start=None, stop=None):
        """The library's plan of the identifier's frames from start to stop (see
        read_span): a dict of first, period_ns, frames, layout, pieces and gaps."""
        identifier = _identifier(identifier)
        return self._native.plan(identifier, moment_text(start, "start"),
                                 moment_text(stop, "stop"))

    def __len__(self):
        return len(self.paths)

    def __repr__(self):
        accepted = self._native.accepted
        return (f"<varlo.Inventory: {len(self)} files, {accepted} accepted, "
                f"{len(self.identifiers)} identifiers>")


_FILE_COLUMNS = ["file", "accepted", "reason", "identifier", "start_time", "start_seconds",
                 "end_time", "end_seconds", "sample_rate", "channel_count", "frames", "duration",
                 "duration_seconds", "trailing_bytes"]


def _identifier(identifier):
    if isinstance(identifier, (bool, np.bool_)) or not isinstance(identifier, (int, np.integer)):
        raise TypeError(f"an identifier is an int, not {type(identifier).__name__}")
    return int(identifier)


def scan(paths, *, recursive=False, tolerance=None):
    """The files of `paths` (files, or directories of AGE files: *.dat and *.age, with
    recursive=True those of every subdirectory too) scanned as `varlo scan` scans them:
    headers and sizes only, several files at once. Returns an Inventory.

    tolerance
        Seconds between one file's end and the next start that still count as contiguous
        (a number or a str of digits and a point); None: one sample interval.

    A file that is refused is a row with accepted False and its reason; nothing raises
    for one.
    """
    text = None if tolerance is None else (tolerance if isinstance(tolerance, str)
                                          else seconds_text(tolerance, "tolerance"))
    return Inventory(_varlo.Inventory(_path_list(paths), bool(recursive), text))


def inventory_of(source, recursive=False):
    return source if isinstance(source, Inventory) else scan(source, recursive=recursive)


class Span:
    """One identifier's run of frames as the library plans it, with the files to read them
    from: everything a worker needs to read any part of it, and nothing open, so that it
    travels to the workers of a cluster."""

    def __init__(self, inventory, identifier, start, stop, channels):
        plan = inventory.plan(identifier, start, stop)
        self.identifier = _identifier(identifier)
        self.first_ns = plan["first"][0] * NS_PER_SECOND + plan["first"][1]
        self.period_ns = plan["period_ns"]
        self.frames = plan["frames"]
        self.pieces = plan["pieces"]  # entry, frame, frames, place
        self.gap_rows = plan["gaps"]  # place, frames
        entries = sorted(set(int(e) for e in self.pieces[:, 0]) | {plan["layout"]})
        self.paths = {e: inventory.paths[e] for e in entries}
        layout = _varlo.Reader(os.fsencode(self.paths[plan["layout"]]))
        self.numbers = _varlo.resolve_selection(layout, channels_text(channels), None, None)[0]
        described = [Channel(*c) for c in layout.channels]
        names = layout.column_names
        self.channels = tuple(described[n - 1] for n in self.numbers)
        self.columns = tuple(names[n - 1] for n in self.numbers)
        self.rate = layout.rate
        self.text = layout.free_text.decode("latin-1")
        self.layout_path = self.paths[plan["layout"]]

    def files(self):
        """The files that give frames, in the order of their frames."""
        return [self.paths[int(e)] for e in dict.fromkeys(self.pieces[:, 0])]

    def gaps(self):
        return [Gap(int(place), int(frames), self.time_at(place), self.time_at(place + frames))
                for place, frames in self.gap_rows]

    def time_at(self, place):
        return np.datetime64(int(self.first_ns + int(place) * self.period_ns), "ns")

    def read(self, first, end, fill, numbers=None):
        """Places [first, end) of the channels `numbers` (1-based; None: those of the span)
        in a new float32 array: each file's frames by its reader, bit for bit as varlo.read
        gives them; `fill` where no file has one."""
        numbers = self.numbers if numbers is None else numbers
        data = np.empty((end - first, len(numbers)), np.float32)
        for place, frames in self.gap_rows:
            low, high = max(place, first), min(place + frames, end)
            if low < high:
                data[low - first:high - first] = fill
        pieces, readers = [], {}
        for entry, frame, frames, place in self.pieces:
            low, high = max(place, first), min(place + frames, end)
            if low < high:
                path = self.paths[int(entry)]
                if path not in readers:
                    readers[path] = _varlo.Reader(os.fsencode(path))
                pieces.append((readers[path], int(frame + low - place), int(high - low),
                               int(low - first)))
        # The reader spreads one read over threads only by 16 MiB or more: the files are
        # read side by side instead, in equal shares of frames.
        got = _varlo.read_pieces(pieces, [int(n) for n in numbers], data, _THREADS, _SHARE_BYTES)
        for (reader, frame, count, _), frames in zip(pieces, got):
            if frames != count:
                raise OSError(f"{reader.path}: holds {frames} of the {count} frames its header "
                              f"promised from frame {frame} on; did it change since the scan?")
        return data


#: Files are read side by side on up to this many threads, one per this many bytes at least.
_THREADS = 4
_SHARE_BYTES = 1 << 20


def read_span(source, identifier, start=None, stop=None, channels=None, *, fill=np.nan,
              recursive=False):
    """One identifier's frames from `start` to `stop` across its consecutive files, as one
    Recording.

    source
        Paths (files or directories, as for scan) or an Inventory.
    start, stop
        Aware datetimes, numpy datetime64 or ISO 8601 UTC texts; None for the first
        file's start and the last file's end. The frames are those at or after start and
        before stop.
    channels
        As for varlo.read: numbers, "ch101" identifiers, ranges; None for every channel.
    fill
        The value of frames no file holds (a float32; NaN by default); data's rows there
        hold it, and the Recording's gaps list them.

    The frames fall on one grid, that of the earliest file that reaches into the window;
    a later file's frames go to the nearest place on it (half a period rounded up). Where
    files overlap, the file that starts first keeps its frames and the later one gives only
    those after them. Every frame is bit for bit what varlo.read of its own file gives.
    Files of another rate, channel count or channel identifiers in the window raise
    ValueError naming the two files.
    """
    inventory = inventory_of(source, recursive)
    span = Span(inventory, identifier, start, stop, channels)
    fill = np.float32(fill)
    data = span.read(0, span.frames, fill)
    return Recording(data, rate=span.rate, period_ns=span.period_ns, first_frame=0,
                     start_ns=span.first_ns, channels=span.channels, columns=span.columns,
                     identifier=span.identifier, text=span.text, path=span.layout_path,
                     record_header=None, gaps=span.gaps(), paths=span.files())
