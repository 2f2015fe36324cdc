"""varlo.convert stores the files `varlo convert` stores, on a Dask cluster and in local
processes, and says per file what became of it."""
import filecmp
import importlib.util
import os
import re
import subprocess
import sys
import threading

import numpy as np
import pytest

import varlo
from conftest import AGE_HEADER_SIZE, SAFETY_LIMIT, run_cli


# A cluster on this machine's loopback, without a dashboard. The scheduler's HTTP server
# (its metrics) takes a port the system picks: the fixed default may be another cluster's.
LOCAL_ONLY = dict(host="127.0.0.1", dashboard_address=None,
                  scheduler_kwargs=dict(dashboard_address="127.0.0.1:0"))


@pytest.fixture(scope="module")
def cluster_client():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  **LOCAL_ONLY) as cluster, \
            distributed.Client(cluster) as client:
        yield client


# A worker preload that leaves varlo off the worker's path. Its environment alone would not:
# a worker process is spawned with its parent's sys.path.
WITHOUT_VARLO = ("import os, sys\n"
                 "sys.path[:] = [p for p in sys.path if not os.path.isdir(os.path.join(p or '.', "
                 "'varlo'))]\n")


@pytest.fixture(scope="module")
def inputs(tmp_path_factory, synth):
    """A folder of files: two that give the same record name, a float file, and one the
    plug-in refuses."""
    folder = tmp_path_factory.mktemp("inputs")
    for name, options in [("a.dat", dict(channels=2, seed=1, seconds=1)),
                          ("b.dat", dict(channels=2, seed=1, seconds=2)),
                          ("c.age", dict(channels=3, seed=2, seconds=1, format="float",
                                         rate=7812.5))]:
        (folder / name).write_bytes(synth(f"convert-{name}", **options).read_bytes())
    (folder / "d.dat").write_bytes(bytes(AGE_HEADER_SIZE - 48))
    return folder


def same_files(left, right):
    names = sorted(os.listdir(left))
    assert names == sorted(os.listdir(right))
    _, mismatch, errors = filecmp.cmpfiles(left, right, names, shallow=False)
    return not mismatch and not errors


@pytest.mark.parametrize("to", ["rec", "wav", "csv", "h5"])
@pytest.mark.parametrize("where", ["cluster", "local"])
def test_convert_stores_what_the_tool_stores(request, inputs, tmp_path, monkeypatch, to, where):
    client = request.getfixturevalue("cluster_client") if where == "cluster" else None
    # Relative paths, which csv and h5 store as given; the cluster's workers were started in
    # another working directory.
    monkeypatch.chdir(inputs.parent)
    assert run_cli("convert", inputs.name, "-o", tmp_path / "cli", "--format", to,
                   check=False).returncode == 1
    results = varlo.convert([inputs.name], tmp_path / "module", to=to, jobs=2, client=client)
    assert same_files(tmp_path / "cli", tmp_path / "module")
    assert [(os.path.basename(r.input), r.outcome) for r in results] == [
        ("a.dat", "converted"), ("b.dat", "converted"), ("c.age", "converted"),
        ("d.dat", "shorter_than_header")]
    stored = [os.path.basename(r.output) for r in results[:3]]
    assert stored == [f"a.{to}", f"b.{to}", f"c.{to}"]
    assert results[3].output is None and "2000 bytes" in results[3].reason
    assert [r.input for r in results] == [os.path.join(inputs.name, name)
                                          for name in ("a.dat", "b.dat", "c.age", "d.dat")]


def test_a_cluster_whose_worker_lacks_varlo_raises_instead_of_waiting(inputs, tmp_path):
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  preload=[WITHOUT_VARLO], **LOCAL_ONLY) as cluster, \
            distributed.Client(cluster) as client:
        assert client.run(lambda: importlib.util.find_spec("varlo")) == {
            worker: None for worker in client.scheduler_info()["workers"]}
        raised = []

        def call():
            try:
                varlo.convert(inputs / "a.dat", tmp_path / "out", client=client)
            except Exception as error:  # noqa: BLE001 - the test looks at it below
                raised.append(error)

        caller = threading.Thread(target=call, daemon=True)
        caller.start()
        caller.join(SAFETY_LIMIT)  # the error comes at once
        assert not caller.is_alive(), "varlo.convert waits for a worker that cannot import it"
    assert len(raised) == 1 and isinstance(raised[0], ImportError), raised
    assert re.search(r"varlo cannot be imported on 1 of the 1 Dask workers \(tcp://.*"
                     r"ModuleNotFoundError", str(raised[0]))
    assert os.listdir(tmp_path / "out") == []


@pytest.mark.parametrize("to", ["wav", "rec"])
def test_convert_answers_the_changes_the_tool_prints_and_prints_none(inputs, tmp_path, capfd, to):
    tool = run_cli("convert", inputs / "a.dat", inputs / "c.age", "-o", tmp_path / "cli",
                   "--format", to)
    capfd.readouterr()
    results = varlo.convert([inputs / "a.dat", inputs / "c.age"], tmp_path / "module", to=to)
    assert capfd.readouterr() == ("", "")
    assert [f"varlo: {r.input}: {change}" for r in results for change in r.changes] == \
        tool.stderr.splitlines()
    rounded = "7812.5 Hz rounded to 7813 Hz in the WAV format chunk"
    assert [any(rounded in change for change in r.changes) for r in results] == \
        [False, to == "wav"]


def test_an_output_name_held_by_an_earlier_input_is_refused(inputs, tmp_path):
    (tmp_path / "other").mkdir()
    (tmp_path / "other" / "a.dat").write_bytes((inputs / "a.dat").read_bytes())
    results = varlo.convert([inputs / "a.dat", tmp_path / "other" / "a.dat"], tmp_path / "out")
    assert [r.outcome for r in results] == ["converted", "refused"]
    assert "is the output of" in results[1].reason and results[1].output is None
    assert sorted(os.listdir(tmp_path / "out")) == ["a.rec"]


def test_convert_reports_every_input_in_its_place(inputs, tmp_path):
    (tmp_path / "empty").mkdir()
    first = varlo.convert([tmp_path / "empty", inputs / "a.dat", tmp_path / "missing.dat"],
                          tmp_path / "out")
    assert [(r.outcome, r.ok) for r in first] == [
        ("failed", False), ("converted", True), ("cannot_open", False)]
    assert first[0].reason == "no *.dat or *.age files in the directory"
    again = varlo.convert(inputs / "a.dat", tmp_path / "out")
    assert again[0].outcome == "failed" and "exists already" in again[0].reason
    assert varlo.convert(inputs / "a.dat", tmp_path / "out", force=True)[0].ok


@pytest.mark.parametrize("arguments, words", [
    (dict(to="flac"), "to must be"),
    (dict(jobs=0), "jobs must be"),
    (dict(out_dir=""), "out_dir is empty"),  # as the tool refuses -o ""
    (dict(out_dir=b""), "out_dir is empty"),
])
def test_bad_convert_arguments_raise(inputs, tmp_path, monkeypatch, arguments, words):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match=words):
        varlo.convert(inputs, **{"out_dir": tmp_path / "out", **arguments})
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("jobs", [np.int64(2), 2**40])  # more than the files: one per file
def test_any_whole_number_of_jobs_is_taken(inputs, tmp_path, jobs):
    results = varlo.convert([inputs / "a.dat", inputs / "c.age"], tmp_path, jobs=jobs)
    assert [r.outcome for r in results] == ["converted", "converted"]


def test_converting_in_a_python_process_leaves_its_ctrl_c_alone(inputs, tmp_path):
    # The converter's interrupt cleanup holds only while it converts: afterwards Ctrl-C is
    # Python's KeyboardInterrupt again, not the end of the process.
    # raise_signal signals this thread and runs Python's handler before it returns, inside
    # the try; a signal sent to the process may reach another of its threads (numpy's), and
    # Python's handler only after the try has ended.
    script = (
        "import os, signal, sys\n"
        "from varlo._convert import _convert_part\n"
        "for name in ('first', 'second'):\n"
        "    done = _convert_part([sys.argv[1]], os.path.join(sys.argv[2], name), {'to': 'rec'},\n"
        "                         os.getcwd())\n"
        "    assert done[0][2] == 'converted', done\n"
        "    try:\n"
        "        signal.raise_signal(signal.SIGINT)\n"
        "    except KeyboardInterrupt:\n"
        "        print('kept', name)\n")
    result = subprocess.run([sys.executable, "-c", script, str(inputs / "a.dat"),
                             str(tmp_path)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:2] == ["kept first", "kept second"]
    assert [sorted(os.listdir(tmp_path / d)) for d in ("first", "second")] == [["a.rec"]] * 2
