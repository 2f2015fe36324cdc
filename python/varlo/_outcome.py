"""The names of how a file went, shared by refusals and conversions."""
import enum


class Outcome(str, enum.Enum):
    """How a file went: the names RefusedFileError.outcome and ConvertResult.outcome take.
    A str, so it compares equal to its name."""

    CONVERTED = "converted"  #: every frame was converted and stored
    CANNOT_OPEN = "cannot_open"  #: the file could not be opened for reading
    NOT_REGULAR_FILE = "not_regular_file"  #: a directory or a special file
    SIZE_UNKNOWN = "size_unknown"  #: the file's size, and so its frames, cannot be taken
    SHORTER_THAN_HEADER = "shorter_than_header"  #: fewer than the 2048 header bytes
    BAD_CHANNEL_COUNT = "bad_channel_count"  #: the header's channel count is outside 1..16
    BAD_INTERVAL_CODE = "bad_interval_code"  #: the header's interval code is outside -2..5
    #: the path is one the plug-in's batch cannot carry: over 512 characters for the
    #: directory or the name, or a name that is empty or ends in a blank
    BATCH_PATH = "batch_path"
    REFUSED = "refused"  #: convert: the output's name is held by an earlier input of the run
    FAILED = "failed"  #: convert: a read or a write failed, the output exists, an empty folder
