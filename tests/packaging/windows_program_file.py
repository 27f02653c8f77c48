#!/usr/bin/env python3
"""Checks the Windows program file as Windows reads it, without Windows.

  windows_program_file.py resources PROGRAM.exe VERSION
      Its version information says who made which version of what, and its
      one manifest (RT_MANIFEST, id 1) asks for the user's own rights
      (asInvoker), per-monitor DPI awareness (v2), long paths and the
      common controls 6.
  windows_program_file.py stripped FILE...
      Each program file or DLL has no symbol table and no debugging sections.

Exits 1 with one line per fault, 0 when all hold.
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_VERSION = 16
RT_MANIFEST = 24


class PeFile:
    def __init__(self, path):
        with open(path, "rb") as file:
            self.data = file.read()
        if self.data[:2] != b"MZ":
            raise ValueError(f"{path} is not a program file")
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path} has no PE header")
        coff = pe + 4
        (_, sections, _, self.symbol_table, self.symbols, optional_size, _) = struct.unpack_from(
            "<HHIIIHH", self.data, coff)
        optional = coff + 20
        magic = struct.unpack_from("<H", self.data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.resource_rva, self.resource_size = struct.unpack_from("<II", self.data, directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for index in range(sections):
            entry = table + 40 * index
            name = self.data[entry:entry + 8].rstrip(b"\0").decode("latin-1")
            if name.startswith("/") and name[1:].isdigit():
                name = self.long_name(int(name[1:]))
            virtual_size, address, raw_size, raw = struct.unpack_from("<IIII", self.data, entry + 8)
            self.sections.append((name, address, max(virtual_size, raw_size), raw))

    def long_name(self, at):
        """A section name over 8 characters (.qtversion, .debug_info), which
        the section table gives as /N: N bytes into the string table that
        follows the symbols."""
        start = self.symbol_table + 18 * self.symbols + at
        end = self.data.find(b"\0", start)
        return self.data[start:end].decode("latin-1") if self.symbol_table and end > start else f"/{at}"

    def offset(self, rva):
        for _, address, size, raw in self.sections:
            if address <= rva < address + size:
                return raw + rva - address
        raise ValueError(f"address {rva:#x} is in no section")

    def resources(self, kind):
        """The resources of one type: {id or name: data of its first language}."""
        found = {}
        if not self.resource_rva:
            return found
        base = self.offset(self.resource_rva)

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for index in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * index)
                yield name, target

        def leaf(target):
            while target & 0x80000000:
                target = next(entries(target & 0x7FFFFFFF))[1]
            rva, size = struct.unpack_from("<II", self.data, base + target)
            start = self.offset(rva)
            return self.data[start:start + size]

        for name, target in entries(0):
            if name == kind and target & 0x80000000:
                for item, item_target in entries(target & 0x7FFFFFFF):
                    found[item] = leaf(item_target)
        return found


def version_strings(block):
    """The StringFileInfo values of a VS_VERSIONINFO block, and its fixed file version."""
    strings = {}
    fixed = None

    def parse(offset, end, depth):
        nonlocal fixed
        while offset + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", block, offset)
            if length == 0:
                break
            key_end = offset + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[offset + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            if depth == 0:
                if value_length >= 52:
                    ms, ls = struct.unpack_from("<II", block, value + 8)
                    fixed = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
                children = (value + value_length + 3) & ~3
                parse(children, offset + length, 1)
            elif depth == 1 and key == "StringFileInfo":
                parse(value, offset + length, 2)
            elif depth == 2:
                parse(value, offset + length, 3)
            elif depth == 3 and kind == 1:
                text = block[value:value + 2 * value_length].decode("utf-16-le").rstrip("\0")
                strings[key] = text
            offset = (offset + length + 3) & ~3

    parse(0, len(block), 0)
    return strings, fixed


def check_resources(path, version):
    faults = []
    pe = PeFile(path)
    manifests = pe.resources(RT_MANIFEST)
    if list(manifests) != [1]:
        faults.append(f"manifests {sorted(manifests)}: expected one, id 1")
    if 1 in manifests:
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "ws05": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
              "ws16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
        root = ElementTree.fromstring(manifests[1])
        level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)
        if level is None or level.get("level") != "asInvoker":
            faults.append("the manifest does not ask for asInvoker")
        settings = "v3:application/v3:windowsSettings/"
        long_paths = root.find(settings + "ws16:longPathAware", ns)
        if long_paths is None or long_paths.text.strip() != "true":
            faults.append("the manifest is not longPathAware")
        awareness = root.find(settings + "ws16:dpiAwareness", ns)
        if awareness is None or awareness.text.split(",")[0].strip() != "PerMonitorV2":
            faults.append("the manifest does not ask for per-monitor DPI awareness v2 first")
        aware = root.find(settings + "ws05:dpiAware", ns)
        if aware is None or aware.text.strip() != "true/pm":
            faults.append("the manifest lacks dpiAware true/pm for older Windows")
        controls = [identity for identity in root.iterfind(
            "v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
            if identity.get("name") == "Microsoft.Windows.Common-Controls"]
        if not controls or controls[0].get("version") != "6.0.0.0":
            faults.append("the manifest does not depend on the common controls 6.0.0.0")
    versions = pe.resources(RT_VERSION)
    if list(versions) != [1]:
        faults.append(f"version resources {sorted(versions)}: expected one, id 1")
    else:
        strings, fixed = version_strings(versions[1])
        expected = {"CompanyName": "Path Selector contributors", "ProductName": "Path Selector",
                    "FileDescription": "Path Selector", "FileVersion": version, "ProductVersion": version,
                    "OriginalFilename": "path-selector.exe", "InternalName": "path-selector"}
        for key, value in expected.items():
            if strings.get(key) != value:
                faults.append(f"{key} is {strings.get(key)!r}, expected {value!r}")
        if "MIT" not in strings.get("LegalCopyright", ""):
            faults.append(f"LegalCopyright is {strings.get('LegalCopyright')!r}")
        numbers = tuple(int(part) for part in version.split(".")) + (0,)
        if fixed != numbers[:4]:
            faults.append(f"the fixed file version is {fixed}, expected {numbers[:4]}")
    return [f"{path}: {fault}" for fault in faults]


def check_stripped(path):
    pe = PeFile(path)
    faults = []
    # A string table may stay for long section names (Qt's .qtversion) once
    # the symbols are gone.
    if pe.symbols:
        faults.append(f"{path}: {pe.symbols} symbols")
    extra = [name for name, *_ in pe.sections if name.startswith((".debug", "/"))]
    if extra:
        faults.append(f"{path}: debugging sections {' '.join(extra)}")
    return faults


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "resources":
        faults = check_resources(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 3 and sys.argv[1] == "stripped":
        faults = [fault for path in sys.argv[2:] for fault in check_stripped(path)]
    else:
        sys.exit(__doc__)
    for fault in faults:
        print(f"FAIL: {fault}")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
