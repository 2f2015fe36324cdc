"""The installed type stub describes the module as it is: every public name, and each
function's parameters in order, so that an editor completes what really works."""
import ast
import inspect
from pathlib import Path

import varlo


def stub_definitions():
    tree = ast.parse((Path(varlo.__file__).parent / "__init__.pyi").read_text())
    return {node.name: node for node in tree.body
            if isinstance(node, (ast.FunctionDef, ast.ClassDef))}


def test_the_stub_names_every_public_name():
    assert set(varlo.__all__) <= set(stub_definitions())


def test_the_stub_gives_each_function_its_parameters():
    for name, node in stub_definitions().items():
        if isinstance(node, ast.FunctionDef):
            stubbed = [a.arg for a in node.args.args + node.args.kwonlyargs]
            assert stubbed == list(inspect.signature(getattr(varlo, name)).parameters), name
