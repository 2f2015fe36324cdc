"""The module's messages share their text with the command line's, but name the way out in
Python's words: a keyword argument where the tool has an option, and nothing where the
module has no such switch."""
import shutil

import pytest

import varlo


def convert_twice(int_file, tmp_path):
    varlo.convert(int_file, tmp_path / "out")
    (result,) = varlo.convert(int_file, tmp_path / "out")
    return result.reason


def convert_two_of_one_name(int_file, tmp_path):
    (tmp_path / "other").mkdir()
    shutil.copy(int_file, tmp_path / "other" / int_file.name)
    _, clash = varlo.convert([int_file, tmp_path / "other" / int_file.name], tmp_path / "out")
    return clash.reason


def read_a_channel_twice(int_file, tmp_path):
    with pytest.raises(ValueError) as raised:
        varlo.read(int_file, channels=[2, 2])
    return str(raised.value)


@pytest.mark.parametrize("make, ending", [
    (convert_twice, ": it exists already (force=True replaces it)"),
    (convert_two_of_one_name, " already; convert the two in separate runs or directories"),
    (read_a_channel_twice, "channel 2 is named twice in channels"),
], ids=["existing-output", "name-clash", "channel-twice"])
def test_messages_name_the_keyword_not_the_option(int_file, tmp_path, make, ending):
    message = make(int_file, tmp_path)
    assert message.endswith(ending), message
    assert "--" not in message, message


@pytest.mark.parametrize("arguments", [
    dict(start=[10]), dict(channels=[1.0]), dict(channels=True), dict(channels=3.0),
], ids=["start-list", "channel-float", "channel-bool", "channels-float"])
def test_the_kinds_an_argument_takes_are_told_in_python_terms(int_file, arguments):
    with pytest.raises(TypeError) as raised:
        varlo.read(int_file, **arguments)
    assert "--" not in str(raised.value) and "text (" in str(raised.value), raised.value
