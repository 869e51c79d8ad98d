"""Fixtures of the Python module's tests: the example files, written once per session."""
import os
import subprocess

import pytest


@pytest.fixture(scope="session")
def examples(tmp_path_factory):
    """A folder holding the example files of make demo, and the moon's 8-bit pixels."""
    folder = tmp_path_factory.mktemp("examples")
    source = os.path.join(os.environ["VORNEX_SOURCE_DIR"], "examples", "moon.lbl")
    with open(source, "rb") as f:
        moon = f.read()
    (folder / "moon.lbl").write_bytes(moon)
    subprocess.run([os.environ["VORNEX_MAKE_EXAMPLES"], str(folder)], check=True,
                   capture_output=True)
    return folder
