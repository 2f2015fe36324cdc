"""scripts/install-python installs only for an interpreter that can then import the package,
and says why it will not for another."""
import os
import subprocess
import sys

import pytest

from conftest import ROOT


def without_site_packages(tmp_path):
    """An interpreter that sees the standard library only: no numpy."""
    python = tmp_path / "python3"
    python.write_text(f'#!/bin/sh\nexec "{sys.executable}" -I -S "$@"\n')
    python.chmod(0o755)
    assert subprocess.run([python, "-c", "import numpy"], capture_output=True).returncode != 0
    return python


@pytest.mark.parametrize("make, words", [
    (without_site_packages, "cannot import numpy, which varlo needs"),
    (lambda tmp_path: tmp_path / "missing-python3", "there is no such interpreter"),
], ids=["without-numpy", "missing"])
def test_install_refuses_an_interpreter_that_could_not_import_varlo(tmp_path, make, words):
    environment = {name: value for name, value in os.environ.items() if name != "VIRTUAL_ENV"}
    environment["PYTHON"] = str(make(tmp_path))
    result = subprocess.run([ROOT / "scripts" / "install-python", "--target", tmp_path / "site"],
                            env=environment, capture_output=True, text=True)
    assert result.returncode == 1, result.stdout + result.stderr
    assert f"install-python: not for {environment['PYTHON']}: " in result.stderr
    assert words in result.stderr and "varlo is in" not in result.stdout
    assert not (tmp_path / "site").exists()
