#!/usr/bin/env python3
"""Checks the built plug-in file as a host and a loader see it, through objdump: a PE32
i386 DLL, exactly the ten exports at their ordinals (each plain name and its decorated twin
at one address), no DLL imported but KERNEL32 and msvcrt, and the version resource, which
must carry VERSION (four numbers, the project's version) as numbers and as text.

The file name is spelled out here, as the host must see it, rather than read from the
plug-in's own sources.

Usage: check_dll_image.py OBJDUMP DLL VERSION
"""
import re
import subprocess
import sys

EXPORTS = {
    "ZPK_GetInfo": 1, "_ZPK_GetInfo@4": 2,
    "ZPK_Import": 3, "_ZPK_Import@4": 4,
    "ZPK_Init": 5, "_ZPK_Init@12": 6,
    "ZPK_Probe": 7, "_ZPK_Probe@20": 8,
    "ZPK_Shutdown": 9, "_ZPK_Shutdown@0": 10,
}
IMPORTS = {"kernel32.dll", "msvcrt.dll"}
FILE_NAME = "ZPK.In.VarLo.dll"
FILE_NAME_STRINGS = ("InternalName", "ProductName", "OriginalFilename")
FIXED_INFO_SIGNATURE = 0xFEEF04BD

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def objdump(tool, *args):
    done = subprocess.run([tool, *args], capture_output=True, text=True)
    check(done.returncode == 0, f"objdump {' '.join(args)}: {done.stderr.strip()}")
    return done.stdout


def check_format(header, private):
    check("file format pei-i386" in header, "not a pei-i386 file")
    check(re.search(r"^architecture: i386\b", header, re.M), "architecture is not i386")
    check(re.search(r"^Magic\s+010b\s+\(PE32\)", private, re.M), "optional header is not PE32")
    check(re.search(r"^\s+DLL$", private, re.M), "file is not flagged as a DLL")


def check_exports(private, file_name):
    base_match = re.search(r"^Ordinal Base\s+(\d+)", private, re.M)
    check(base_match, "no export table")
    if not base_match:
        return
    base = int(base_match.group(1))
    check(re.search(rf"^Name\s+[0-9a-f]+ {re.escape(file_name)}$", private, re.M),
          f"the export directory does not name {file_name}")
    addresses = {}
    for line in private.split("[Ordinal/Name Pointer] Table")[0].splitlines():
        m = re.match(r"\s+\[\s*\d+\] \+base\[\s*(\d+)\] ([0-9a-f]+) Export RVA", line)
        if m:
            addresses[int(m.group(1))] = int(m.group(2), 16)
    names = {}
    table = private.split("[Ordinal/Name Pointer] Table", 1)[1]
    for line in table.splitlines():
        m = re.match(r"\s+\[\s*(\d+)\] (\S+)$", line)
        if m:
            names[m.group(2)] = int(m.group(1)) + base
        elif names and not line.strip():
            break
    check(names == EXPORTS, f"exported names and ordinals are {sorted(names.items())}")
    check(sorted(addresses) == sorted(EXPORTS.values()),
          f"export address table holds ordinals {sorted(addresses)}")
    for plain in EXPORTS:
        if plain.startswith("_"):
            continue
        ordinal = EXPORTS[plain]
        check(addresses.get(ordinal) is not None and
              addresses.get(ordinal) == addresses.get(ordinal + 1),
              f"{plain}: ordinals {ordinal} and {ordinal + 1} lead to different code")


def check_imports(private):
    dlls = {m.lower() for m in re.findall(r"DLL Name: (\S+)", private)}
    check(dlls == IMPORTS, f"imported DLLs are {sorted(dlls)}")


def resource_bytes(dump):
    data = bytearray()
    for line in dump.splitlines():
        m = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", line + " ")
        if m:
            data += bytes.fromhex(m.group(1).replace(" ", ""))
    return bytes(data)


def version_string(data, key):
    encoded = (key + "\0").encode("utf-16-le")
    at = data.find(encoded)
    if at < 0:
        return None
    at += len(encoded)
    at += -at % 4  # the value starts on a 32-bit boundary
    end = at
    while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le")


def version_words(version):
    """The fixed part's two 32-bit words for a version: major and minor, patch and tweak."""
    parts = version.split(".")
    numbers = [int(n) for n in parts if n.isdigit()]
    if len(parts) != 4 or len(numbers) != 4 or not all(n <= 0xFFFF for n in numbers):
        sys.exit(f"check_dll_image.py: {version!r} is not four numbers of 0 to 65535")
    return (numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3])


def check_version(dump, file_name, version):
    data = resource_bytes(dump)
    at = data.find(FIXED_INFO_SIGNATURE.to_bytes(4, "little"))
    check(at >= 0, "no fixed version information in the resources")
    if at >= 0:
        words = [int.from_bytes(data[at + 4 * i:at + 4 * i + 4], "little") for i in range(6)]
        check(tuple(words[2:4]) == version_words(version), f"file version is not {version}")
        check(tuple(words[4:6]) == version_words(version), f"product version is not {version}")
    expected = {"FileVersion": version, "ProductVersion": version,
                **{key: file_name for key in FILE_NAME_STRINGS}}
    for key, value in expected.items():
        found = version_string(data, key)
        check(found == value, f"version string {key} is {found!r}, not {value!r}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    tool, dll, version = sys.argv[1:]
    file_name = FILE_NAME
    private = objdump(tool, "-p", dll)
    check_format(objdump(tool, "-f", dll), private)
    check_exports(private, file_name)
    check_imports(private)
    check_version(objdump(tool, "-s", "-j", ".rsrc", dll), file_name, version)
    for message in failures:
        print(f"{dll}: {message}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"{dll}: PE32 i386 DLL, ten exports, imports {sorted(IMPORTS)}, version {version}")


if __name__ == "__main__":
    main()
