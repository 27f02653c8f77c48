#!/usr/bin/env python3
"""The program file's icon holds 16, 32, 48 and 256 pixel pictures, all 32 bits
with alpha: bitmaps up to 48 pixels, which every Windows reads, and PNG at 256.

Usage: windows_icon_test.py ICON
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def alpha_values_of_bitmap(data, size):
    header_size, width, height, planes, bits = struct.unpack_from("<IiiHH", data)
    assert (width, height, planes, bits) == (size, 2 * size, 1, 32), \
        f"{size} px bitmap: {width}x{height} (twice the height expected), {planes} planes, {bits} bits"
    pixels = data[header_size:header_size + size * size * 4]
    return set(pixels[3::4])


def check_png(data, size):
    assert data.startswith(PNG_SIGNATURE), f"{size} px picture is not a PNG"
    width, height, depth, colour = struct.unpack_from(">IIBB", data, 16)
    assert (width, height, depth, colour) == (size, size, 8, 6), \
        f"{size} px PNG: {width}x{height}, {depth} bits per channel, colour type {colour} (8-bit RGBA expected)"


def main(path):
    data = open(path, "rb").read()
    reserved, kind, count = struct.unpack_from("<HHH", data)
    assert (reserved, kind) == (0, 1), "not an icon file"
    failures, sizes = [], []
    for entry in range(count):
        width, height, colours, _, planes, bits, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * entry)
        size = width or 256
        sizes.append(size)
        picture = data[offset:offset + length]
        try:
            assert bits == 32 and colours == 0, f"{size} px entry declares {bits} bits, {colours} colours"
            if size < 256:
                assert not picture.startswith(PNG_SIGNATURE), f"{size} px picture is a PNG, which only Vista reads"
                alphas = alpha_values_of_bitmap(picture, size)
                assert 0 in alphas and 255 in alphas, f"{size} px picture has no transparent and opaque parts"
            else:
                check_png(picture, size)
        except AssertionError as failure:
            failures.append(str(failure))
    if sorted(sizes) != [16, 32, 48, 256]:
        failures.append(f"sizes {sorted(sizes)}, expected [16, 32, 48, 256]")
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print(f"{count} pictures passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
