"""A campaign, or one file, as an xarray Dataset whose samples are Dask arrays: the headers
are read at once, the samples only when values are asked for, each chunk by the plug-in's
reader on whichever worker computes it."""
import numpy as np

from ._campaign import Span, inventory_of
from ._recording import facts_attributes

#: The most frames a chunk holds when the chunks follow the files: 2^20 frames of 16
#: channels are 64 MiB.
_LONGEST_CHUNK = 1 << 20


def _file_chunks(span):
    """Chunk lengths whose edges are where one file's frames (or a gap) end and the next
    begin, each at most _LONGEST_CHUNK."""
    edges = {0, span.frames}
    for _, _, frames, place in span.pieces:
        edges.update((int(place), int(place + frames)))
    for place, frames in span.gap_rows:
        edges.update((int(place), int(place + frames)))
    edges = sorted(edges)
    lengths = []
    for low, high in zip(edges, edges[1:]):
        while high - low > _LONGEST_CHUNK:
            lengths.append(_LONGEST_CHUNK)
            low += _LONGEST_CHUNK
        lengths.append(high - low)
    return tuple(lengths)


def _span_array(span, fill):
    from ._lazy import FramesArray

    class SpanArray(FramesArray):
        """A run of frames × channels across files, read by the window and channels a
        selection needs."""

        def block(self, first, end, channels):
            return span.read(first, end, fill, numbers=[span.numbers[c] for c in channels])

        def __reduce__(self):
            return _span_array, (span, fill)

    return FramesArray.lazily(SpanArray(span.frames, len(span.numbers)))


def _identifier_of(inventory, identifier):
    if identifier is not None:
        return identifier
    identifiers = inventory.identifiers
    if len(identifiers) == 1:
        return identifiers[0]
    if not identifiers:
        raise ValueError("no accepted file holds time")
    raise ValueError("the files hold several identifiers; name one of "
                     f"{', '.join(map(str, identifiers))} as identifier=")


def span_dataset(span, fill, chunks):
    """The Dataset of a planned span: samples (time × channel), the time and channel
    coordinates, the recording's facts as attributes; chunked with Dask unless chunks is
    False."""
    import xarray as xr

    times = np.arange(span.frames, dtype=np.int64)
    try:
        last = span.first_ns + max(span.frames - 1, 0) * span.period_ns
        if not (-(2**63) < span.first_ns and last < 2**63):
            raise OverflowError
        times = (times * np.int64(span.period_ns) + np.int64(span.first_ns)).view("datetime64[ns]")
    except OverflowError:
        raise ValueError("the frames' times do not fit datetime64[ns] (years 1678 to 2261); "
                         "read them with varlo.read_span and times(unit='us')") from None
    fill = np.float32(fill)
    samples = xr.Variable(("time", "channel"), _span_array(span, fill))
    channels = span.channels
    attrs = facts_attributes(span.rate, span.period_ns, span.identifier, span.text, channels)
    attrs["fill"] = float(fill)
    dataset = xr.Dataset({"samples": samples},
                         coords={"time": ("time", times),
                                 "channel": ("channel", [c.identifier for c in channels]),
                                 "column": ("channel", list(span.columns))},
                         attrs=attrs)
    if chunks is False:
        return dataset
    if chunks is None:
        chunks = {"time": _file_chunks(span), "channel": -1}
    elif isinstance(chunks, int):
        chunks = {"time": chunks, "channel": -1}
    return dataset.chunk(chunks)


def open_dataset(source, identifier=None, *, start=None, stop=None, channels=None, chunks=None,
                 fill=np.nan, recursive=False):
    """One identifier's samples across its files as an xarray Dataset backed by Dask.

    source
        Paths (files or directories, as for varlo.scan) or an Inventory.
    identifier
        Whose files; None when the files hold one identifier only (ValueError, with the
        list, when they hold several).
    start, stop, channels, fill
        As for varlo.read_span: the window (None: the whole time of the files), the
        channels, and the value of frames no file holds. The frames follow read_span's
        rules, so that ds.samples.sel(time=...) gives the same values.
    chunks
        None: chunks that follow the files (at most 2^20 frames each); an int: chunks of
        that many frames; a dict as xarray's Dataset.chunk takes it; False: no Dask, a
        lazily read array.

    The Dataset has a variable samples (time × channel, float32), the coordinates time
    (datetime64[ns], exact) and channel (the channels' identifiers), column (their names
    in tables, as "ch101"), and the attributes rate, period_ns, identifier, text, and per
    channel channel_number, gain_code, gain, pos_scale and neg_scale. Only headers are
    read until values are asked for; each chunk is then read through the plug-in's reader,
    bit for bit, on any worker of a dask.distributed cluster.
    """
    inventory = inventory_of(source, recursive)
    span = Span(inventory, _identifier_of(inventory, identifier), start, stop, channels)
    return span_dataset(span, fill, chunks)
