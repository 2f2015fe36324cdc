"""varlo.info is what `varlo info --json` prints, for accepted, refused and missing files."""
import pytest

import varlo
from conftest import cli_info, rewrite_header


@pytest.mark.parametrize("make", [
    lambda files, tmp: files["int"],
    lambda files, tmp: files["float"],
    lambda files, tmp: rewrite_header(files["int"], tmp / "far.dat", year=180),  # 2180
    lambda files, tmp: rewrite_header(files["int"], tmp / "17ch.dat", channel_count=17),
    lambda files, tmp: tmp / "missing.dat",
], ids=["int24", "float", "year-2180", "refused", "missing"])
def test_info_is_the_tools_json(int_file, float_file, tmp_path, make):
    path = make({"int": int_file, "float": float_file}, tmp_path)
    assert varlo.info(path) == cli_info(path)
