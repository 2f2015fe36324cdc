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
from xarray.backends import BackendEntrypoint
from xarray.core import indexing

from ._lazy import FramesArray
from ._reading import OpenFile, thread_count
from ._recording import facts_attributes, frame_times
from ._select import NS_PER_SECOND

#: The names of the files the engine takes for its own when no engine is named.
_SUFFIXES = (".dat", ".age")


class SamplesArray(FramesArray):
    """The samples of an open file, frames × channels, read by the window and the channels
    each selection needs."""

    def __init__(self, opened):
        super().__init__(opened.frames, len(opened.described))
        self.file = opened

    def block(self, first, end, channels):
        return self.file.reader.read(first, end - first, [c + 1 for c in channels],
                                     thread_count(None))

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
        coords["time"] = xr.Variable("time", frame_times(start_ns, opened.period_ns, opened.frames))
    if "channel" not in dropped:
        coords["channel"] = xr.Variable("channel", np.array([c.identifier for c in channels]))
    attrs = facts_attributes(opened.rate, opened.period_ns, opened.identifier, opened.text,
                             channels)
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
