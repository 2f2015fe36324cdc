"""xarray's engine "varlo": one AGE file as a Dataset whose samples are read when asked for.

    ds = xarray.open_dataset("station.dat", engine="varlo")
    ds.samples.sel(time=slice("2024-05-01T06:30:10", "2024-05-01T06:30:20")).values

The header is read at once (the times, the channels, the attributes); the samples of a
selection are read, by the plug-in's reader as varlo.read reads them, only when its values
are asked for, and only the frames and channels it holds. The package declares this class
as the entry point xarray finds engines by (group xarray.backends): xarray imports this
module when it looks for engines, and `import varlo` never does, so varlo needs no xarray.
"""
import os

import numpy as np
import xarray as xr
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.core import indexing

from ._reading import OpenFile, thread_count
from ._recording import frame_times
from ._select import NS_PER_SECOND

#: The names of the files the engine takes for its own when no engine is named.
_SUFFIXES = (".dat", ".age")


def _span(key, size):
    """Where an axis's key (an int, a slice, or an array of ints, as xarray hands them)
    lies: (first, end, pick), the positions in [first, end), and `pick`, which takes
    them from that span (an int, which drops the axis, a slice or an array)."""
    if isinstance(key, slice):
        picked = range(*key.indices(size))
        if not picked:
            return 0, 0, slice(0, 0)
        low, high = min(picked[0], picked[-1]), max(picked[0], picked[-1])
        return low, high + 1, slice(picked[0] - low, None, picked.step)
    positions = np.asarray(key, dtype=np.int64)
    positions = np.where(positions < 0, positions + size, positions)
    if positions.size and (positions.min() < 0 or positions.max() >= size):
        raise IndexError(f"index {key} is out of bounds for an axis of {size}")
    if positions.ndim == 0:
        return int(positions), int(positions) + 1, 0
    if not positions.size:
        return 0, 0, positions
    first = int(positions.min())
    return first, int(positions.max()) + 1, positions - first


class SamplesArray(BackendArray):
    """The samples of an open file, frames × channels, read by the window and the channels
    each selection needs."""

    def __init__(self, opened):
        self.file = opened
        self.shape = (opened.frames, len(opened.described))
        self.dtype = np.dtype(np.float32)

    def __getitem__(self, key):
        return indexing.explicit_indexing_adapter(key, self.shape, indexing.IndexingSupport.OUTER,
                                                  self._read)

    def _read(self, key):
        frame_key, channel_key = key
        first, end, frame_pick = _span(frame_key, self.shape[0])
        low, high, channel_pick = _span(channel_key, self.shape[1])
        # The reader takes each channel once and reads whole frames whatever their number,
        # so the channels read are exactly those picked, in ascending order.
        picked = np.arange(low, high)[channel_pick]
        wanted = np.unique(picked)
        if end > first and wanted.size:
            block = self.file.reader.read(first, end - first, [int(c) + 1 for c in wanted],
                                          thread_count(None))
        else:
            block = np.empty((end - first, wanted.size), np.float32)
        return np.asarray(block[frame_pick][..., np.searchsorted(wanted, picked)])

    def __reduce__(self):
        # For a scheduler in other processes: the file opened again by its name there.
        return _reopened, (self.file.path, self.shape)


def _reopened(path, shape):
    array = SamplesArray(OpenFile(path))
    if array.shape != shape:
        raise OSError(f"{path}: has {array.shape[0]} frames of {array.shape[1]} channels now, "
                      f"not the {shape[0]} of {shape[1]} it had when opened")
    return array


def _dataset(opened, dropped):
    channels = opened.described
    data, coords = {}, {}
    if "samples" not in dropped:
        data["samples"] = xr.Variable(("time", "channel"),
                                      indexing.LazilyIndexedArray(SamplesArray(opened)))
    if "time" not in dropped:
        start_ns = opened.start_seconds * NS_PER_SECOND
        coords["time"] = xr.Variable("time", frame_times(start_ns, opened.rate, opened.frames))
    if "channel" not in dropped:
        coords["channel"] = xr.Variable("channel", np.array([c.identifier for c in channels]))
    attrs = {
        "rate": opened.rate,
        "identifier": opened.identifier,
        "text": opened.text,
        "channel_number": np.array([c.number for c in channels]),
        "gain_code": np.array([c.gain_code for c in channels]),
        "gain": np.array([c.gain for c in channels]),
        "pos_scale": np.array([c.pos_scale for c in channels], np.float32),
        "neg_scale": np.array([c.neg_scale for c in channels], np.float32),
    }
    return xr.Dataset(data, coords=coords, attrs=attrs)


class VarloBackendEntrypoint(BackendEntrypoint):
    """Opens one AGE file (.dat or .age) as a Dataset, its samples read when asked for.

    samples
        float32 (time, channel): bit for bit what varlo.read gives.
    time
        datetime64[ns] of every frame, exact, from the header.
    channel
        The channels' identifiers, in the file's order.
    attributes
        rate (samples per second, exactly), identifier, text (the header's free text), and
        for the channels in the file's order: channel_number, gain_code, gain, pos_scale,
        neg_scale (the factors of the conversion).
    """

    description = "AGE field recordings (.dat, .age), read lazily by the plug-in's reader"
    open_dataset_parameters = ("filename_or_obj", "drop_variables")

    def open_dataset(self, filename_or_obj, *, drop_variables=None):
        if not isinstance(filename_or_obj, (str, bytes, os.PathLike)):
            raise TypeError("the varlo engine opens a file by its path, not a "
                            f"{type(filename_or_obj).__name__}")
        if isinstance(drop_variables, str):
            drop_variables = [drop_variables]
        opened = OpenFile(filename_or_obj)
        if opened.frames is None:
            raise ValueError(f"{opened.path}: a stream's frames are known only once it is read, "
                             "so it cannot be opened lazily; read it with varlo.read")
        try:
            return _dataset(opened, set(drop_variables or ()))
        except OverflowError as error:
            raise OverflowError(f"{opened.path}: {error}; read it with varlo.read and "
                                "times(unit='us')") from None

    def guess_can_open(self, filename_or_obj):
        if not isinstance(filename_or_obj, (str, os.PathLike)):
            return False
        return os.fsdecode(filename_or_obj).lower().endswith(_SUFFIXES)
