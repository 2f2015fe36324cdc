"""Every front-end takes and refuses the same files with the same words: `varlo info`,
`varlo convert`, varlo.info(), varlo.read() and varlo.convert() each ask the library's one
question of a file, and each says its answer in its own terms (an exit status, an outcome
name, an exception) without losing the reader's outcome or the system's errno."""
import errno
import os
import stat

import pytest

import varlo
from conftest import AGE_HEADER_SIZE, cli_info, rewrite_header, run_cli

# Folders whose path is longer than the plug-in's batch fields (512 characters) hold.
DEEP = os.path.join("a" * 200, "b" * 200, "c" * 200)


def missing(tmp, good):
    return tmp / "missing.dat"


def unreadable(tmp, good):
    path = tmp / "locked.dat"
    path.write_bytes(good.read_bytes())
    path.chmod(0)
    return path


def short(size):
    def make(tmp, good):
        path = tmp / "short.dat"
        path.write_bytes(bytes(size))
        return path
    return make


def header(**fields):
    return lambda tmp, good: rewrite_header(good, tmp / "bad.dat", **fields)


def copied(name):
    def make(tmp, good):
        path = tmp / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(good.read_bytes())
        return path
    return make


# (make, outcome, what varlo.read raises: an OSError subclass and its errno, or
# RefusedFileError and None); outcome None: every front-end takes the file.
CASES = {
    "missing": (missing, "cannot_open", FileNotFoundError, errno.ENOENT),
    "no permission": (unreadable, "cannot_open", PermissionError, errno.EACCES),
    "empty": (short(0), "shorter_than_header", varlo.RefusedFileError, None),
    "shorter than the header": (short(AGE_HEADER_SIZE - 1), "shorter_than_header",
                                varlo.RefusedFileError, None),
    "channel count 0": (header(channel_count=0), "bad_channel_count",
                        varlo.RefusedFileError, None),
    "channel count 17": (header(channel_count=17), "bad_channel_count",
                         varlo.RefusedFileError, None),
    "interval code 6": (header(interval_code=6), "bad_interval_code",
                        varlo.RefusedFileError, None),
    "interval code -3": (header(interval_code=-3), "bad_interval_code",
                         varlo.RefusedFileError, None),
    # A file the plug-in's batch could not be handed is refused everywhere.
    "a path longer than the batch's fields": (copied(os.path.join(DEEP, "deep.dat")),
                                              "batch_path", varlo.RefusedFileError, None),
    "a name ending in a blank": (copied("blank.dat "), "batch_path", varlo.RefusedFileError,
                                 None),
    "a plain file": (copied("plain.dat"), None, None, None),
}


@pytest.mark.parametrize("case", CASES)
def test_every_front_end_gives_the_same_answer(int_file, tmp_path, case):
    make, outcome, raised, code = CASES[case]
    if case == "no permission" and os.geteuid() == 0:
        pytest.skip("root reads any file")
    path = make(tmp_path, int_file)
    try:
        tool = cli_info(path)
        assert varlo.info(path) == tool
        info_run = run_cli("info", path, check=False)
        convert_run = run_cli("convert", path, "-o", tmp_path / "cli", check=False)
        (result,) = varlo.convert([path], tmp_path / "module", jobs=1)
        if outcome is None:
            assert tool["accepted"] and tool["reason"] is None
            assert info_run.returncode == 0 and convert_run.returncode == 0, convert_run.stderr
            assert result.outcome == "converted", result.reason
            assert varlo.read(path).frames == tool["frames"]
            return

        reason = tool["reason"]
        assert not tool["accepted"] and reason
        for run in (info_run, convert_run):
            assert run.returncode == 1
            assert f"varlo: {path}: {reason}\n" in run.stderr
        assert (result.outcome, result.reason, result.output) == (outcome, reason, None)
        with pytest.raises(raised) as error:
            varlo.read(path)
        if code is None:
            assert (error.value.outcome, error.value.reason) == (outcome, reason)
        else:
            assert (error.value.errno, error.value.strerror) == (code, reason)
            assert error.value.filename == str(path)
    finally:
        if path.exists():
            path.chmod(stat.S_IRUSR | stat.S_IWUSR)


def test_a_directory_is_no_file_to_the_per_file_calls(tmp_path):
    # The tool and varlo.convert take a directory for the AGE files in it; the calls that
    # read one file refuse it in the words `varlo info` gives for a directory's entry.
    folder = tmp_path / "folder.dat"
    folder.mkdir()
    info = varlo.info(folder)
    assert not info["accepted"] and info["reason"] == "not a regular file (a directory)"
    with pytest.raises(IsADirectoryError) as error:
        varlo.read(folder)
    assert (error.value.errno, error.value.strerror) == (errno.EISDIR, info["reason"])
