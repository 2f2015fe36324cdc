"""Frames × channels that xarray indexes lazily: each selection reads only the frames and the
channels it names, through whatever reads a block of them (one file's reader, or a run of
frames across files)."""
import numpy as np
from xarray.backends import BackendArray
from xarray.core import indexing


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


def _forwards(key, shape):
    """The key with every slice of negative step turned into the same positions ascending,
    and the axes of the result to reverse afterwards. xarray 2023.01 turns such a slice
    round itself, but one step off when its length is not a whole number of steps."""
    turned, flip, axis = [], [], 0
    for part, size in zip(key.tuple, shape):
        if isinstance(part, slice) and part.step is not None and part.step < 0:
            picked = range(*part.indices(size))
            turned.append(slice(picked[-1], picked[0] + 1, -picked.step) if picked else
                          slice(0, 0))
            flip.append(axis)
        else:
            turned.append(part)
        if not isinstance(part, (int, np.integer)):
            axis += 1
    return type(key)(tuple(turned)), flip


class FramesArray(BackendArray):
    """frames × channels float32, read by `block(first, end, channels)`: frames [first,
    end) of the channels (0-based, ascending, each once) as a new array."""

    def __init__(self, frames, channels):
        self.shape = (frames, channels)
        self.dtype = np.dtype(np.float32)

    def __getitem__(self, key):
        key, flip = _forwards(key, self.shape)
        data = indexing.explicit_indexing_adapter(key, self.shape, indexing.IndexingSupport.OUTER,
                                                  self._read)
        return np.flip(data, axis=flip) if flip else data

    def _read(self, key):
        frame_key, channel_key = key
        first, end, frame_pick = _span(frame_key, self.shape[0])
        low, high, channel_pick = _span(channel_key, self.shape[1])
        # Each channel read once and whole frames whatever their number: the channels read
        # are exactly those picked, in ascending order.
        picked = np.arange(low, high)[channel_pick]
        wanted = np.unique(picked)
        if end > first and wanted.size:
            block = self.block(first, end, [int(c) for c in wanted])
        else:
            block = np.empty((end - first, wanted.size), np.float32)
        return np.asarray(block[frame_pick][..., np.searchsorted(wanted, picked)])

    def block(self, first, end, channels):
        raise NotImplementedError

    @staticmethod
    def lazily(array):
        return indexing.LazilyIndexedArray(array)
