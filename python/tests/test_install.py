"""scripts/install-python installs the package with its metadata, only for an interpreter
that can then import it, and says why it will not for another."""
import os
import subprocess
import sys

import pytest

import varlo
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


def test_install_puts_the_package_and_its_metadata_into_the_target(tmp_path):
    site = tmp_path / "site"
    (site / "varlo-0.9.dist-info").mkdir(parents=True)  # an earlier version's
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("VIRTUAL_ENV", "PYTHON", "PYTHONPATH")}
    result = subprocess.run([ROOT / "scripts" / "install-python", "--target", site],
                            env=environment, capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert f"install-python: varlo {varlo.__version__} is in {site}/varlo " in result.stdout
    assert [p.name for p in site.glob("varlo-*")] == [f"varlo-{varlo.__version__}.dist-info"]
    probe = subprocess.run(
        [sys.executable, "-c", "import importlib.metadata as m, varlo; "
         "print(varlo.__file__, m.version('varlo'))"],
        env={**environment, "PYTHONPATH": str(site)}, cwd="/", capture_output=True, text=True)
    assert probe.stdout.split() == [str(site / "varlo" / "__init__.py"), varlo.__version__]
