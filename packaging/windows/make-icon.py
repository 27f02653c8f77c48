#!/usr/bin/env python3
"""Makes path-selector.ico, the program file's icon, and the window's larger
pictures, with ImageMagick.

16 and 32 pixels are the window's own pictures (ui/icons), the larger ones are
drawn from the scalable icon's paths (packaging/icons/path-selector.svg): 24,
48, 64, 128 and 256 pixels for the window (ui/icons/path-selector-SIZE.png),
48 and 256 for the program file. Every picture of the program file is 32 bits
with alpha; those up to 48 pixels are stored as bitmaps, which every Windows
reads, and 256 as PNG, as Windows Vista and later expect. The same sources
always give the same files.
"""
import pathlib
import subprocess
import xml.etree.ElementTree as ElementTree

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
SVG = ROOT / "packaging" / "icons" / "path-selector.svg"
PICTURES = {16: ROOT / "ui" / "icons" / "path-selector-16.png", 32: ROOT / "ui" / "icons" / "path-selector-32.png"}
DRAWN = (48, 256)
WINDOW_DRAWN = (24, 48, 64, 128, 256)
REPRODUCIBLE = ["-depth", "8", "-strip", "-define", "png:exclude-chunk=date,time"]


def drawn(size):
    """ImageMagick arguments that draw the SVG's paths at `size` pixels."""
    svg = ElementTree.parse(SVG).getroot()
    view = [float(v) for v in svg.get("viewBox").split()]
    scale = size / view[2]
    args = ["-size", f"{size}x{size}", "xc:none"]
    for path in svg.iter("{http://www.w3.org/2000/svg}path"):
        fill = path.get("fill", "black")
        stroke = path.get("stroke", "none")
        args += ["-fill", fill, "-stroke", stroke, "-strokewidth", "1",
                 "-draw", f"scale {scale},{scale} path '{path.get('d')}'"]
    return args


def main():
    args = ["convert"]
    for size, picture in PICTURES.items():
        args += ["(", str(picture), "-alpha", "on", "-type", "TrueColorAlpha", "-compress", "None", ")"]
    for size in DRAWN:
        compress = "Zip" if size >= 256 else "None"
        args += ["(", *drawn(size), "-type", "TrueColorAlpha", "-compress", compress, ")"]
    args += [*REPRODUCIBLE, str(HERE / "path-selector.ico")]
    subprocess.run(args, check=True)
    for size in WINDOW_DRAWN:
        picture = ROOT / "ui" / "icons" / f"path-selector-{size}.png"
        subprocess.run(["convert", *drawn(size), "-type", "TrueColorAlpha", *REPRODUCIBLE, f"PNG32:{picture}"],
                       check=True)


if __name__ == "__main__":
    main()
