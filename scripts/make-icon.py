#!/usr/bin/env python3
"""Draws the program's icon (a USB stick carrying four window panes) into
Windows .ico files with 32-bit images. Run it again only to change the icon:
its output is committed beside the resource script.

usage: make-icon.py <out.ico> <size> [<size>...]
"""
import struct
import sys

SUPERSAMPLE = 4


def inside_rounded(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(u, v):
    """u, v in [0, 1): the colour (r, g, b, a) of the design at that point."""
    # Background tile: a rounded square in deep blue, lighter at the top.
    if not inside_rounded(u, v, 0.02, 0.02, 0.98, 0.98, 0.18):
        return (0, 0, 0, 0)
    shade = int(40 * (1 - v))
    background = (21 + shade, 84 + shade, 160 + shade, 255)
    # The stick's metal connector.
    if inside_rounded(u, v, 0.38, 0.10, 0.62, 0.30, 0.03):
        if 0.44 <= u <= 0.48 and 0.16 <= v <= 0.21 or 0.52 <= u <= 0.56 and 0.16 <= v <= 0.21:
            return background
        return (226, 232, 240, 255)
    # The stick's body with four panes cut out of it.
    if inside_rounded(u, v, 0.26, 0.28, 0.74, 0.90, 0.08):
        for left, top in ((0.34, 0.42), (0.51, 0.42), (0.34, 0.59), (0.51, 0.59)):
            if left <= u <= left + 0.15 and top <= v <= top + 0.15:
                return (255, 196, 0, 255)
        return (255, 255, 255, 255)
    return background


def render(size):
    rows = []
    n = SUPERSAMPLE
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = colour_at((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3]:
                row.append((acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], int(round(alpha))))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bmp_entry(size):
    pixels = render(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b''.join(struct.pack('<BBBB', b, g, r, a) for row in reversed(pixels) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # the alpha channel decides transparency
    return header + colour + mask


def main():
    out, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
    images = [bmp_entry(s) for s in sizes]
    data = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, image in zip(sizes, images):
        data += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(out, 'wb') as f:
        f.write(data + b''.join(images))


if __name__ == '__main__':
    main()
