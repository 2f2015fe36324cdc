"""The package shows its public names and nothing else: no module it uses and no helper,
and its type stub declares the same names."""
import ast
import types
from pathlib import Path

import varlo


def stub_names():
    """The public names the stub declares at its top level, and its __all__."""
    tree = ast.parse((Path(varlo.__file__).parent / "__init__.pyi").read_text())
    declared, listed = set(), None
    for node in tree.body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            declared.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            declared.add(node.target.id)
        elif isinstance(node, ast.Assign) and node.targets[0].id == "__all__":
            listed = ast.literal_eval(node.value)
    return {name for name in declared if not name.startswith("_")}, listed


def test_only_the_public_names_and_private_modules_are_reachable():
    shown = {name for name in dir(varlo) if not name.startswith("__")}
    modules = {name for name in shown if isinstance(getattr(varlo, name), types.ModuleType)}
    assert not {"np", "os", "json", "enum"} & shown
    assert all(name.startswith("_") for name in modules), modules
    assert shown - modules == set(varlo.__all__)
    assert all(hasattr(varlo, name) for name in varlo.__all__)


def test_the_stub_declares_what_the_package_exports():
    declared, listed = stub_names()
    assert listed == varlo.__all__
    assert declared == set(varlo.__all__)
