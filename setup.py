"""The compiled half of the varlo package, built by the project's own CMake files.

pyproject.toml holds the package's metadata; here are its version, which is project()'s in
CMakeLists.txt, where its files lie (python/varlo), and the module _varlo: CMake configures the project in Release for the
interpreter that runs the build, builds the target _varlo alone, and its file is copied
into the package, beside the modules of python/varlo.
"""
import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The VERSION of project() in the top CMakeLists.txt, the one version of everything
    the project builds."""
    text = (ROOT / "CMakeLists.txt").read_text()
    found = re.search(r"^project\(\s*\w+\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)[\s)]", text,
                      re.MULTILINE)
    if not found:
        raise RuntimeError(f"{ROOT / 'CMakeLists.txt'}: project() gives no VERSION")
    return found.group(1)


class CMakeTarget(Extension):
    """A module that a CMake target of the project builds."""

    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class BuildWithCMake(build_ext):
    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                     f"-DPython_EXECUTABLE={sys.executable}"]
        if not (build_dir / "CMakeCache.txt").exists() and shutil.which("ninja"):
            configure += ["-G", "Ninja"]  # a build folder keeps the generator it was made with
        try:
            import pybind11
        except ImportError:
            pass  # CMake finds the system's pybind11 itself
        else:
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        build = ["cmake", "--build", str(build_dir), "--target", ext.target]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["-j", str(min(os.cpu_count() or 1, 8))]
        subprocess.run(configure, check=True)
        subprocess.run(build, check=True)
        # python/CMakeLists.txt puts the module into the build tree's python/varlo.
        built = build_dir / "python" / "varlo" / (ext.target + sysconfig.get_config_var("EXT_SUFFIX"))
        destination = Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, destination)


setup(version=project_version(), package_dir={"": "python"}, packages=["varlo"],
      package_data={"varlo": ["__init__.pyi", "py.typed"]},
      ext_modules=[CMakeTarget("varlo._varlo", "_varlo")], cmdclass={"build_ext": BuildWithCMake})
