#!/usr/bin/env python3
"""Writes the notices that travel with the Qt DLLs of the Windows program.

Usage: qt-notices.py QT_SOURCE OUTPUT_FOLDER

From the qtbase source tree: Qt's own licence (LGPL 3, which builds on the
GPL 3), and for every library built into Qt Core, Qt Gui, Qt Widgets and the
windows platform plugin, a file named after its Qt attribution id holding
its name, version, copyright lines and licence text, as its qt_attribution.json
names them. Files are written with Windows' line ends. A library that is
missing from the tree, or whose licence file is, stops the script: a notice
left out is not noticed otherwise.
"""
import json
import pathlib
import sys

# What the DLLs the program ships contain, by attribution id. Left out: the
# other platforms' plugins, D-Bus, Network, Vulkan, JPEG (switched off) and
# Qt Test's parts (the installer has no Qt Test).
SHIPPED = [
    "aglfn", "blake2", "doubleconversion", "easing", "freetype", "freetype-bdf", "freetype-pcf",
    "freetype-zlib", "grayraster", "harfbuzz-ng", "icc-sRGB-color-profile", "libpng", "md4", "md4c",
    "md5", "opengl-es2-headers", "opengl-headers", "pcre2", "pcre2-sljit", "rfc6234", "sha1",
    "sha3_endian", "sha3_keccak", "siphash", "smooth-scaling-algorithm", "tinycbor",
    "unicode-character-database", "unicode-cldr", "xserverhelper", "zlib",
]
# Licence texts a library's own licence file points to rather than holds.
EXTRA = {"freetype": ["docs/FTL.TXT"]}
QT_LICENCES = {"LGPL-3.0-only.txt": "LGPL-3.0.txt", "GPL-3.0-only.txt": "GPL-3.0.txt"}


def attributions(source):
    found = {}
    for path in sorted((source / "src").rglob("qt_attribution.json")):
        # Some files hold control characters inside strings.
        entries = json.loads(path.read_text(encoding="utf-8"), strict=False)
        for entry in entries if isinstance(entries, list) else [entries]:
            found[entry["Id"]] = (path.parent, entry)
    return found


def notice(folder, entry):
    lines = [entry.get("Name", entry["Id"])]
    lines.append("=" * len(lines[0]))
    for label, key in (("Version", "Version"), ("Home page", "Homepage"), ("In Qt", "QtUsage"),
                       ("Licence", "License")):
        if entry.get(key):
            lines.append(f"{label}: {entry[key]}")
    if entry.get("Copyright"):
        lines += ["", entry["Copyright"].strip()]
    texts = []
    if entry.get("LicenseFile"):
        texts.append(folder / entry["LicenseFile"])
    texts += [folder / extra for extra in EXTRA.get(entry["Id"], [])]
    for text in texts:
        if not text.is_file():
            sys.exit(f"qt-notices: {entry['Id']}: no licence file {text}")
        lines += ["", "-" * 72, "", text.read_text(encoding="utf-8", errors="replace").rstrip()]
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, output = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    output.mkdir(parents=True, exist_ok=True)
    found = attributions(source)
    missing = [name for name in SHIPPED if name not in found]
    if missing:
        sys.exit(f"qt-notices: no attribution in {source} for: {' '.join(missing)}")
    for name, target in QT_LICENCES.items():
        text = (source / "LICENSES" / name).read_text(encoding="utf-8")
        (output / target).write_text(text, encoding="utf-8", newline="\r\n")
    for name in SHIPPED:
        folder, entry = found[name]
        (output / f"{name}.txt").write_text(notice(folder, entry), encoding="utf-8", newline="\r\n")


if __name__ == "__main__":
    main()
