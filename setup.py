"""Builds the extension of the Python package korvane with the project's
CMake (KORVANE_PYTHON), for the Python that runs this file, and puts it
beside the package's Python files from python/korvane."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

root = Path(__file__).resolve().parent


def project_version():
    text = (root / "CMakeLists.txt").read_text()
    return re.search(r"project\(Korvane VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(root), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DKORVANE_PYTHON=ON", "-DKORVANE_BUILD_TESTS=OFF",
                        f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(["cmake", "--build", str(build), "--target", "korvane_python",
                        "-j", jobs], check=True)
        built = next((build / "python" / "korvane").glob("_korvane*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    packages=["korvane"],
    package_dir={"korvane": "python/korvane"},
    ext_modules=[Extension("korvane._korvane", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
