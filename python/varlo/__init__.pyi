# The public API of varlo, for editors and type checkers.
import datetime
import enum
import os
from fractions import Fraction
from typing import Any, Iterable, Iterator, NamedTuple, Optional, Sequence, SupportsIndex, Union

import numpy as np
import numpy.typing as npt

__version__: str
__all__ = ["read", "blocks", "info", "convert", "scan", "read_span", "open_dataset", "Recording",
           "Channel", "Inventory", "Gap", "ConvertResult", "Outcome", "RefusedFileError"]

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
# A frame number (anything integral), seconds (any other real number), a UTC time, or a
# place as `varlo convert --from` writes it.
_Position = Union[SupportsIndex, float, Fraction, np.floating[Any], datetime.datetime,
                  np.datetime64, str]
# A channel number, or channels as `varlo convert --channels` writes them ("1,ch103").
_ChannelKey = Union[int, str]
_Channels = Union[_ChannelKey, Sequence[_ChannelKey]]
# A moment in UTC: an aware datetime, a datetime64, or ISO 8601 text.
_Moment = Union[datetime.datetime, np.datetime64, str]

class RefusedFileError(ValueError):
    """The plug-in would not convert the file."""

    path: str
    outcome: str
    reason: str

class Outcome(str, enum.Enum):
    CONVERTED = "converted"
    CANNOT_OPEN = "cannot_open"
    NOT_REGULAR_FILE = "not_regular_file"
    SIZE_UNKNOWN = "size_unknown"
    SHORTER_THAN_HEADER = "shorter_than_header"
    BAD_CHANNEL_COUNT = "bad_channel_count"
    BAD_INTERVAL_CODE = "bad_interval_code"
    BATCH_PATH = "batch_path"
    REFUSED = "refused"
    FAILED = "failed"

class Channel(NamedTuple):
    number: int
    identifier: int
    gain_code: int
    gain: int
    pos_scale: np.float32
    neg_scale: np.float32

class Recording:
    """Frames of an AGE file with what the header says about them."""

    data: npt.NDArray[np.float32]
    rate: float
    first_frame: int
    channels: tuple[Channel, ...]
    identifier: int
    text: str
    path: str
    record_header: Optional[bytes]
    columns: tuple[str, ...]
    gaps: list[Gap]
    paths: list[str]
    @property
    def frames(self) -> int: ...
    @property
    def duration(self) -> float: ...
    @property
    def start(self) -> Optional[datetime.datetime]:
        """Aware UTC datetime of data's first frame."""
    @property
    def end(self) -> Optional[datetime.datetime]:
        """The time of the frame after data's last one: start + frames / rate."""
    def times(self, unit: str = "ns") -> npt.NDArray[np.datetime64]:
        """The UTC time of every frame, datetime64[ns] (or [us])."""
    def to_dataframe(self) -> Any:
        """A pandas DataFrame: UTC DatetimeIndex, a column per channel ("ch101")."""
    def to_xarray(self) -> Any:
        """An xarray Dataset laid out as open_dataset lays one out."""

class Gap(NamedTuple):
    """Frames of a run that no file holds."""

    first: int
    frames: int
    start: np.datetime64
    stop: np.datetime64

class Inventory:
    """What scan found: files and coverage as pandas DataFrames."""

    paths: list[str]
    errors: list[str]
    @property
    def report(self) -> dict[str, Any]: ...
    @property
    def files(self) -> Any: ...
    @property
    def coverage(self) -> Any: ...
    @property
    def identifiers(self) -> list[int]: ...
    def plan(self, identifier: int, start: Optional[_Moment] = None,
             stop: Optional[_Moment] = None) -> dict[str, Any]: ...
    def __len__(self) -> int: ...

def scan(paths: Union[_Path, Iterable[_Path]], *, recursive: bool = False,
         tolerance: Union[float, str, None] = None) -> Inventory:
    """The files scanned as `varlo scan` scans them."""

def read_span(
    source: Union[Inventory, _Path, Iterable[_Path]],
    identifier: int,
    start: Optional[_Moment] = None,
    stop: Optional[_Moment] = None,
    channels: Optional[_Channels] = None,
    *,
    fill: float = ...,
    recursive: bool = False,
) -> Recording:
    """One identifier's frames across its consecutive files."""

def open_dataset(
    source: Union[Inventory, _Path, Iterable[_Path]],
    identifier: Optional[int] = None,
    *,
    start: Optional[_Moment] = None,
    stop: Optional[_Moment] = None,
    channels: Optional[_Channels] = None,
    chunks: Any = None,
    fill: float = ...,
    recursive: bool = False,
) -> Any:
    """One identifier's samples across its files as an xarray Dataset backed by Dask."""

class ConvertResult(NamedTuple):
    """What became of one input file."""

    input: str
    output: Optional[str]
    outcome: str
    reason: Optional[str]
    changes: tuple[str, ...] = ...
    inputs: tuple[str, ...] = ...
    @property
    def ok(self) -> bool: ...

def info(path: _Path) -> dict[str, Any]:
    """The fields `varlo info --json` prints for the file."""

def read(
    path: _Path,
    start: Optional[_Position] = None,
    stop: Optional[_Position] = None,
    channels: Optional[_Channels] = None,
    *,
    out: Optional[npt.NDArray[np.float32]] = None,
    threads: Optional[SupportsIndex] = None,
) -> Recording:
    """Reads frames of an AGE file into a Recording."""

def blocks(
    path: _Path,
    frames: SupportsIndex = 65536,
    start: Optional[_Position] = None,
    stop: Optional[_Position] = None,
    channels: Optional[_Channels] = None,
    *,
    overlap: SupportsIndex = 0,
    out: Optional[npt.NDArray[np.float32]] = None,
    threads: Optional[SupportsIndex] = None,
) -> Iterator[Recording]:
    """Iterates over the window in Recordings of `frames` frames."""

def convert(
    paths: Union[_Path, Iterable[_Path]],
    out_dir: _Path,
    to: str = "rec",
    jobs: Optional[SupportsIndex] = None,
    client: Any = None,
    *,
    force: bool = False,
    channels: Optional[_Channels] = None,
    start: Optional[_Position] = None,
    stop: Optional[_Position] = None,
    names: str = "input",
    sidecar: bool = False,
    sample: str = "float",
    normalize: bool = False,
    time: str = "relative",
    compress: bool = False,
    strict: bool = False,
    threads: Optional[SupportsIndex] = None,
    sync: bool = False,
    recursive: bool = False,
    tree: bool = False,
    skip_existing: bool = False,
    per: str = "file",
    gaps: Optional[str] = None,
) -> list[ConvertResult]:
    """Converts files with the tool's converter, in local processes or on a Dask cluster."""
