"""AGE field recordings as numpy arrays with their metadata.

    import varlo
    rec = varlo.read("station.dat")            # every frame, every channel
    rec.data, rec.rate, rec.start              # float32 (frames, channels), 7812.5, datetime
    part = varlo.read("station.dat", start=60.0, stop=120.0, channels=[1, "ch102"])
    for block in varlo.blocks("big.dat", frames=65536):
        ...
    varlo.info("station.dat")                  # what `varlo info --json` prints
    varlo.convert(paths, "out", to="wav", client=dask_client)

The samples are read and converted by the plug-in's own reader, so they are bit for bit
what the plug-in hands its host and what `varlo convert --format rec` stores. Only the bytes
of the frames and channels asked for are read, without holding the GIL.

Errors: a file the plug-in refuses raises RefusedFileError (a ValueError); a file that
cannot be opened or read raises OSError with the path; bad arguments raise TypeError or
ValueError.
"""
from ._campaign import Gap, Inventory, read_span, scan
from ._convert import ConvertResult, convert
from ._dataset import open_dataset
from ._outcome import Outcome
from ._reading import blocks, info, read
from ._recording import Channel, Recording
from ._varlo import RefusedFileError, __version__

__all__ = ["read", "blocks", "info", "convert", "scan", "read_span", "open_dataset", "Recording",
           "Channel", "Inventory", "Gap", "ConvertResult", "Outcome", "RefusedFileError"]
