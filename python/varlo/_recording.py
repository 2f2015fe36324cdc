"""What a read gives back: the frames and the metadata that say what they are."""
import datetime as _dt
from typing import NamedTuple

import numpy as np

from ._select import EPOCH, NS_PER_SECOND


class Channel(NamedTuple):
    """One channel as its header block describes it."""

    number: int  #: 1 for the first channel of the file
    identifier: int  #: the channel's identifier number
    gain_code: int
    gain: int  #: from the gain table; 0 for codes beyond it
    pos_scale: np.float32  #: the factor of decoded integer values above 0
    neg_scale: np.float32  #: the factor of decoded integer values 0 and below


def _datetime_at(ns):
    """The aware UTC datetime `ns` nanoseconds after 1970; None outside years 1 to 9999.
    Frame times fall on whole microseconds at every rate, so nothing is rounded."""
    try:
        return EPOCH + _dt.timedelta(microseconds=ns // 1000)
    except OverflowError:
        return None


def frame_times(start_ns, period_ns, frames, unit="ns"):
    """The UTC times of `frames` frames from the one at `start_ns` nanoseconds after 1970, as
    numpy datetime64 of the unit ("ns" or "us"), computed exactly from the header's facts.
    OverflowError for a time the unit cannot hold."""
    per_unit = {"ns": 1, "us": 1000}.get(unit)
    if per_unit is None:
        raise ValueError(f"unit must be 'ns' or 'us', not {unit!r}")
    first, period = start_ns // per_unit, period_ns // per_unit
    last = first + max(frames - 1, 0) * period
    limit = np.iinfo(np.int64)
    if not limit.min < first <= limit.max or not limit.min < last <= limit.max:
        raise OverflowError(f"the frames' times do not fit datetime64[{unit}]")
    steps = np.arange(frames, dtype=np.int64) * np.int64(period)
    return (steps + np.int64(first)).view(f"datetime64[{unit}]")


def _iso(when, ns):
    if when is None:
        return f"{ns // NS_PER_SECOND} s after 1970"
    return when.isoformat(timespec="microseconds" if when.microsecond else "seconds").replace(
        "+00:00", "Z")


class Recording:
    """Frames of an AGE file with what the header says about them.

    data
        numpy float32 array of shape (frames, channels), C-contiguous: frame after frame,
        the selected channels in the order asked for. The values are bit for bit what the
        plug-in hands its host (integer samples scaled by the channel's factors, float
        samples unchanged).
    rate
        Samples per second, exactly (7812.5, 4000, 2000, 1000, 500, 250 or 125).
    start
        Aware UTC datetime of the first frame in data, the true date for any year (None
        only where datetime cannot hold the year, outside 1 to 9999).
    end
        The time of the frame after the last one in data: start + frames / rate, so that
        end - start is the duration and the end of one block is the start of the next.
    first_frame
        The number of data's first frame in the file, from 0.
    channels
        A Channel (number, identifier, gain_code, gain, pos_scale, neg_scale) for each
        column of data.
    identifier
        The recording's identifier number from the header.
    text
        The header's free text (its bytes read as Latin-1, trailing blanks dropped).
    path
        The file read (of a run across files: the one whose header the others match).
    record_header
        The 2048-byte RecordHeader the plug-in hands its host for this file, as bytes; None
        for a run across files.
    columns
        Each channel's name in tables ("ch101"), as every output of the tool names it.
    gaps
        For a run across files (varlo.read_span), a Gap (first, frames, start, stop) for
        each stretch of frames no file holds; empty otherwise.
    paths
        The files the frames come from, in their order: [path] for one file.
    """

    __slots__ = ("data", "rate", "first_frame", "channels", "identifier", "text", "path",
                 "record_header", "columns", "gaps", "paths", "_start_ns", "_period_ns")

    def __init__(self, data, *, rate, period_ns, first_frame, channels, columns, identifier,
                 text, path, record_header, start_seconds=None, start_ns=None, gaps=(),
                 paths=None):
        self.data = data
        self.rate = rate
        self.first_frame = first_frame
        self.channels = channels
        self.columns = columns
        self.identifier = identifier
        self.text = text
        self.path = path
        self.record_header = record_header
        self.gaps = list(gaps)
        self.paths = [path] if paths is None else list(paths)
        self._period_ns = period_ns  # from the reader, exact
        if start_ns is None:
            start_ns = start_seconds * NS_PER_SECOND + first_frame * period_ns
        self._start_ns = start_ns

    @property
    def frames(self):
        """The number of frames in data."""
        return self.data.shape[0]

    @property
    def duration(self):
        """frames / rate, in seconds."""
        return self.frames / self.rate

    @property
    def start(self):
        return _datetime_at(self._start_ns)

    @property
    def end(self):
        return _datetime_at(self._end_ns())

    def _end_ns(self):
        return self._start_ns + self.frames * self._period_ns

    def times(self, unit="ns"):
        """The UTC time of every frame in data as numpy datetime64[ns] (or [us] with
        unit="us", whose range reaches years beyond 1678 to 2262). Exact: every rate's
        period is a whole number of microseconds. Raises OverflowError for a time the unit
        cannot hold."""
        try:
            return frame_times(self._start_ns, self._period_ns, self.frames, unit)
        except OverflowError as error:
            raise OverflowError(f"{error}; try unit='us'" if unit == "ns" else error) from None

    def __repr__(self):
        count = len(self.channels)
        return (f"<varlo.Recording {self.path!r}: {self.frames} frames × {count} "
                f"channel{'s' if count != 1 else ''} at {self.rate:g} Hz from "
                f"{_iso(self.start, self._start_ns)} to {_iso(self.end, self._end_ns())}>")

    def to_dataframe(self):
        """The frames as a pandas DataFrame: a UTC DatetimeIndex named time (the frames'
        exact times) and one column per channel, named as in every table of the tool
        ("ch101")."""
        import pandas as pd

        index = pd.DatetimeIndex(self.times(), name="time").tz_localize("UTC")
        return pd.DataFrame(self.data, index=index, columns=list(self.columns), copy=False)

    def to_xarray(self):
        """The frames as an xarray Dataset laid out as varlo.open_dataset lays out one:
        samples (time × channel), the coordinates time, channel (the identifiers) and
        column, and the recording's facts as attributes."""
        import xarray as xr

        channels = self.channels
        return xr.Dataset(
            {"samples": (("time", "channel"), self.data)},
            coords={"time": ("time", self.times()),
                    "channel": ("channel", [c.identifier for c in channels]),
                    "column": ("channel", list(self.columns))},
            attrs=facts_attributes(self.rate, self._period_ns, self.identifier, self.text,
                                   channels))


def facts_attributes(rate, period_ns, identifier, text, channels):
    """A recording's facts as the attributes of its Dataset."""
    return {
        "rate": rate,
        "period_ns": period_ns,
        "identifier": identifier,
        "text": text,
        "channel_number": np.array([c.number for c in channels]),
        "gain_code": np.array([c.gain_code for c in channels]),
        "gain": np.array([c.gain for c in channels]),
        "pos_scale": np.array([c.pos_scale for c in channels], np.float32),
        "neg_scale": np.array([c.neg_scale for c in channels], np.float32),
    }
