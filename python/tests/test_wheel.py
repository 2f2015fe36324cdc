"""The package as pip makes it: a wheel built from the source tree offline, installed into a
fresh virtual environment that shares Debian's numpy, there reading what the package under
test reads, and naming xarray's engine in its metadata."""
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import varlo
from conftest import ROOT, same_bits

#: pip without a network: the build uses what the interpreter has, the index is never asked.
OFFLINE = ["--no-index", "--no-build-isolation", "--no-cache-dir", "--disable-pip-version-check"]


def run(*command, **options):
    result = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                            **options)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))}:\n{result.stdout}{result.stderr}")
    return result.stdout


@pytest.fixture(scope="module")
def environment():
    """The environment of the commands in the virtual environment: none of this process's
    PYTHONPATH (which holds the package under test), and the build's parallelism."""
    names = {name: value for name, value in os.environ.items()
             if name not in ("PYTHONPATH", "VIRTUAL_ENV")}
    if "VARLO_JOBS" in os.environ:
        names.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", os.environ["VARLO_JOBS"])
    return names


@pytest.fixture(scope="module")
def venv_python(tmp_path_factory, environment):
    """The interpreter of a fresh virtual environment with the wheel installed."""
    work = tmp_path_factory.mktemp("wheel")
    run(sys.executable, "-m", "pip", "wheel", *OFFLINE, "--no-deps", "--wheel-dir",
        work / "dist", ROOT, env=environment)
    (wheel,) = (work / "dist").glob("varlo-*.whl")
    run(sys.executable, "-m", "venv", "--system-site-packages", work / "env", env=environment)
    python = work / "env" / "bin" / "python"
    run(python, "-m", "pip", "install", *OFFLINE, wheel, env=environment)
    return python


@pytest.fixture
def in_venv(venv_python, environment):
    """in_venv(code, *arguments) -> what the code prints, run by the environment's python
    from / (so that nothing of the source tree is on its path)."""
    def call(code, *arguments):
        return run(venv_python, "-c", code, *arguments, env=environment, cwd="/")
    return call


def test_pip_shows_the_version_and_the_dependency(venv_python, environment):
    shown = dict(line.split(": ", 1) for line in run(
        venv_python, "-m", "pip", "show", "varlo", env=environment).splitlines() if ": " in line)
    assert shown["Name"] == "varlo" and shown["Version"] == varlo.__version__
    assert shown["Requires"] == "numpy"


def test_the_installed_package_reads_what_the_package_under_test_reads(in_venv, int_file,
                                                                      tmp_path):
    saved = tmp_path / "samples.npy"
    where = in_venv("import sys, numpy, varlo\n"
                    "numpy.save(sys.argv[2], varlo.read(sys.argv[1]).data)\n"
                    "print(varlo.__file__)", int_file, saved)
    assert "/env/lib/" in where and not where.startswith(str(ROOT))
    assert same_bits(np.load(saved), varlo.read(int_file).data)


def test_the_installed_namespace_and_messages_are_pythons(in_venv, int_file, tmp_path):
    shown = json.loads(in_venv(
        "import json, sys, varlo\n"
        "varlo.convert(sys.argv[1], sys.argv[2])\n"
        "(again,) = varlo.convert(sys.argv[1], sys.argv[2])\n"
        "print(json.dumps({'names': dir(varlo), 'reason': again.reason}))",
        int_file, tmp_path / "out"))
    assert not {"np", "os", "json", "enum"} & set(shown["names"])
    assert shown["reason"].endswith("it exists already (force=True replaces it)")


def test_the_xarray_engine_is_declared(in_venv):
    listed = json.loads(in_venv(
        "import json, importlib.metadata as m\n"
        "print(json.dumps([[e.name, e.value] for e in m.entry_points(group='xarray.backends')]))"))
    assert ["varlo", "varlo._xarray_backend:VarloBackendEntrypoint"] in listed


def test_xarray_opens_a_file_by_the_engine_name(in_venv, float_file, tmp_path):
    pytest.importorskip("xarray")
    saved = tmp_path / "opened.npz"
    in_venv("import sys, numpy, xarray\n"
            "ds = xarray.open_dataset(sys.argv[1], engine='varlo')\n"
            "numpy.savez(sys.argv[2], samples=ds.samples.values, time=ds.time.values)",
            float_file, saved)
    opened, rec = np.load(saved), varlo.read(float_file)
    assert same_bits(opened["samples"], rec.data)
    assert np.array_equal(opened["time"], rec.times())


def test_the_installed_package_reads_a_campaign_as_one_dataset(in_venv, synth, tmp_path):
    pytest.importorskip("xarray")
    folder = tmp_path / "station"
    folder.mkdir()
    for k, start in enumerate(("00:00:00", "00:00:02", "00:00:05")):
        (folder / f"{k}.dat").write_bytes(synth(f"wheel-span-{k}.dat", channels=2, rate=1000,
                                                seconds=2, start=f"2024-05-01T{start}Z",
                                                seed=1 + 9000 * k).read_bytes())
    saved = tmp_path / "span.npz"
    in_venv("import sys, numpy, varlo\n"
            "inventory = varlo.scan(sys.argv[1])\n"
            "ds = varlo.open_dataset(inventory, fill=0).compute()\n"
            "rec = varlo.read_span(inventory, 1001, fill=0)\n"
            "numpy.savez(sys.argv[2], dataset=ds.samples.values, span=rec.data,\n"
            "            gaps=len(rec.gaps), rows=len(inventory.files))",
            folder, saved)
    got = np.load(saved)
    assert same_bits(got["dataset"], got["span"]) and got["span"].shape == (7000, 2)
    assert int(got["gaps"]) == 1 and int(got["rows"]) == 3
    assert same_bits(got["span"][:2000], varlo.read(folder / "0.dat").data)
