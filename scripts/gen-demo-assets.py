#!/usr/bin/env python3
"""Generates roms/demo/assets.inc, the demo cartridge's graphics: a 5x7 font drawn on
8x8 tiles (4 bits per pixel), the tiles of the rotating background (8 bits per pixel)
and the sprite tiles, each LZ77-compressed in the format of the BIOS's LZ77UnComp calls.
The demo unpacks them with LZ77UnCompVram, which writes halfwords: a copy from distance 1
would read a byte whose halfword is not written yet, so the streams use distances of 2 and
more. It also writes tests/golden/demo_assets.bin, the unpacked graphics of the streams in
the order they stand in assets.inc, against which the tests unpack the streams.
Run it after changing the drawings; the output is checked in so that the build needs only
the ARM assembler."""

import os

# Characters 32 to 95, seven rows of five pixels each, the leftmost pixel in bit 4.
FONT = {
    ' ': [0, 0, 0, 0, 0, 0, 0],
    '!': [4, 4, 4, 4, 4, 0, 4],
    '"': [10, 10, 0, 0, 0, 0, 0],
    '#': [10, 31, 10, 10, 10, 31, 10],
    '$': [4, 15, 20, 14, 5, 30, 4],
    '%': [24, 25, 2, 4, 8, 19, 3],
    '&': [8, 20, 20, 8, 21, 18, 13],
    "'": [4, 4, 0, 0, 0, 0, 0],
    '(': [2, 4, 8, 8, 8, 4, 2],
    ')': [8, 4, 2, 2, 2, 4, 8],
    '*': [0, 4, 21, 14, 21, 4, 0],
    '+': [0, 4, 4, 31, 4, 4, 0],
    ',': [0, 0, 0, 0, 12, 4, 8],
    '-': [0, 0, 0, 31, 0, 0, 0],
    '.': [0, 0, 0, 0, 0, 12, 12],
    '/': [0, 1, 2, 4, 8, 16, 0],
    '0': [14, 17, 19, 21, 25, 17, 14],
    '1': [4, 12, 4, 4, 4, 4, 14],
    '2': [14, 17, 1, 2, 4, 8, 31],
    '3': [31, 2, 4, 2, 1, 17, 14],
    '4': [2, 6, 10, 18, 31, 2, 2],
    '5': [31, 16, 30, 1, 1, 17, 14],
    '6': [6, 8, 16, 30, 17, 17, 14],
    '7': [31, 1, 2, 4, 8, 8, 8],
    '8': [14, 17, 17, 14, 17, 17, 14],
    '9': [14, 17, 17, 15, 1, 2, 12],
    ':': [0, 12, 12, 0, 12, 12, 0],
    ';': [0, 12, 12, 0, 12, 4, 8],
    '<': [2, 4, 8, 16, 8, 4, 2],
    '=': [0, 0, 31, 0, 31, 0, 0],
    '>': [8, 4, 2, 1, 2, 4, 8],
    '?': [14, 17, 1, 2, 4, 0, 4],
    '@': [14, 17, 1, 13, 21, 21, 14],
    'A': [14, 17, 17, 31, 17, 17, 17],
    'B': [30, 17, 17, 30, 17, 17, 30],
    'C': [14, 17, 16, 16, 16, 17, 14],
    'D': [28, 18, 17, 17, 17, 18, 28],
    'E': [31, 16, 16, 30, 16, 16, 31],
    'F': [31, 16, 16, 30, 16, 16, 16],
    'G': [14, 17, 16, 23, 17, 17, 15],
    'H': [17, 17, 17, 31, 17, 17, 17],
    'I': [14, 4, 4, 4, 4, 4, 14],
    'J': [7, 2, 2, 2, 2, 18, 12],
    'K': [17, 18, 20, 24, 20, 18, 17],
    'L': [16, 16, 16, 16, 16, 16, 31],
    'M': [17, 27, 21, 21, 17, 17, 17],
    'N': [17, 17, 25, 21, 19, 17, 17],
    'O': [14, 17, 17, 17, 17, 17, 14],
    'P': [30, 17, 17, 30, 16, 16, 16],
    'Q': [14, 17, 17, 17, 21, 18, 13],
    'R': [30, 17, 17, 30, 20, 18, 17],
    'S': [15, 16, 16, 14, 1, 1, 30],
    'T': [31, 4, 4, 4, 4, 4, 4],
    'U': [17, 17, 17, 17, 17, 17, 14],
    'V': [17, 17, 17, 17, 17, 10, 4],
    'W': [17, 17, 17, 21, 21, 21, 10],
    'X': [17, 17, 10, 4, 10, 17, 17],
    'Y': [17, 17, 17, 10, 4, 4, 4],
    'Z': [31, 1, 2, 4, 8, 16, 31],
    '[': [14, 8, 8, 8, 8, 8, 14],
    '\\': [0, 16, 8, 4, 2, 1, 0],
    ']': [14, 2, 2, 2, 2, 2, 14],
    '^': [4, 10, 17, 0, 0, 0, 0],
    '_': [0, 0, 0, 0, 0, 0, 31],
}


def tile4(pixels):
    """8x8 pixels (colour indices 0-15) -> 32 bytes, low nibble = left pixel."""
    out = bytearray()
    for row in pixels:
        for x in range(0, 8, 2):
            out.append(row[x] | (row[x + 1] << 4))
    return out


def font_tiles():
    """Tiles 0-63: characters 32-95 on an opaque panel (colour 3), the glyph in colour 1
    with a shadow in colour 2; tile 0 (the space) stays transparent so that a cleared map
    shows nothing. Tile 64 is the opaque space the texts use."""
    data = bytearray()
    for code in list(range(32, 96)) + [32]:
        rows = FONT[chr(code)]
        back = 0 if code == 32 and len(data) == 0 else 3
        pixels = [[back] * 8 for _ in range(8)]
        for y, bits in enumerate(rows):
            for x in range(5):
                if bits & (16 >> x):
                    pixels[y][x + 1] = 1          # the glyph
                    if pixels[y + 1][x + 2] != 1:
                        pixels[y + 1][x + 2] = 2  # its shadow
        data += tile4(pixels)
    return data


def affine_tiles():
    """Four 8 bpp tiles for the rotating background: colours 16-31 are animated."""
    data = bytearray()
    for t in range(4):
        for y in range(8):
            for x in range(8):
                if t == 0:
                    c = 16 + ((x + y) & 7)                 # diagonal stripes
                elif t == 1:
                    c = 24 + ((x ^ y) & 7)                 # woven pattern
                elif t == 2:
                    c = 33 if (x in (0, 7) or y in (0, 7)) else 32  # framed block
                else:
                    d = abs(x - 3.5) + abs(y - 3.5)
                    c = 34 if d < 3 else 32                # diamond
                data.append(c)
    return data


def affine_map():
    """16 x 16 entries of the 128 x 128 pixel rotating background."""
    out = bytearray()
    for y in range(16):
        for x in range(16):
            if (x // 4 + y // 4) % 2 == 0:
                out.append(0 if (x + y) % 2 else 1)
            else:
                out.append(3 if (x % 4 == 1 or x % 4 == 2) and (y % 4 == 1 or y % 4 == 2) else 2)
    return out


def sprite_tiles():
    """Two 16x16 sprites in 4 tiles each (1D mapping): a ball and a star."""
    data = bytearray()
    shapes = []
    ball = [[0] * 16 for _ in range(16)]
    for y in range(16):
        for x in range(16):
            dx, dy = x - 7.5, y - 7.5
            d = (dx * dx + dy * dy) ** 0.5
            if d < 7.5:
                ball[y][x] = 3 if d > 6.3 else (4 if dx + dy < -4 else 1)
    shapes.append(ball)
    star = [[0] * 16 for _ in range(16)]
    for y in range(16):
        for x in range(16):
            dx, dy = abs(x - 7.5), abs(y - 7.5)
            if dx * dy < 6 and dx < 7.6 and dy < 7.6:
                star[y][x] = 2 if dx + dy < 4 else 5
    shapes.append(star)
    for s in shapes:
        for ty in range(2):
            for tx in range(2):
                data += tile4([row[tx * 8:tx * 8 + 8] for row in s[ty * 8:ty * 8 + 8]])
    return data


def lz77(data, min_dist=2):
    """Greedy LZ77 in the BIOS format: distances min_dist-4096, lengths 3-18. Streams for
    video RAM need min_dist 2 (see above)."""
    out = bytearray([0x10, len(data) & 255, (len(data) >> 8) & 255, (len(data) >> 16) & 255])
    pos = 0
    while pos < len(data):
        flag_at = len(out)
        out.append(0)
        for item in range(8):
            if pos >= len(data):
                break
            best_len, best_dist = 0, 0
            for dist in range(min_dist, min(4096, pos) + 1):
                n = 0
                while n < 18 and pos + n < len(data) and data[pos + n] == data[pos + n - dist]:
                    n += 1
                if n > best_len:
                    best_len, best_dist = n, dist
            if best_len >= 3:
                out[flag_at] |= 0x80 >> item
                out.append(((best_len - 3) << 4) | ((best_dist - 1) >> 8))
                out.append((best_dist - 1) & 255)
                pos += best_len
            else:
                out.append(data[pos])
                pos += 1
    while len(out) % 4:
        out.append(0)
    return out


def emit(name, data, comment):
    lines = ['@ %s' % comment, '    .align 2', '%s:' % name]
    for i in range(0, len(data), 16):
        lines.append('    .byte ' + ', '.join('0x%02X' % b for b in data[i:i + 16]))
    lines.append('%s_end:' % name)
    return '\n'.join(lines) + '\n'


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    font = font_tiles()
    affine = affine_tiles()
    sprites = sprite_tiles()
    parts = [
        '@ Generated by scripts/gen-demo-assets.py; do not edit.\n',
        emit('font_lz', lz77(font), 'font, characters 32-95 and an opaque space, 4 bpp tiles, LZ77 (%d bytes unpacked)' % len(font)),
        emit('affine_tiles_lz', lz77(affine), 'rotating background tiles, 8 bpp, LZ77'),
        emit('affine_map', affine_map(), 'rotating background map, 16 x 16'),
        emit('sprite_tiles_lz', lz77(sprites), 'sprite tiles, 4 bpp, LZ77'),
    ]
    with open(os.path.join(root, 'roms', 'demo', 'assets.inc'), 'w') as f:
        f.write('\n'.join(parts))
    with open(os.path.join(root, 'tests', 'golden', 'demo_assets.bin'), 'wb') as f:
        f.write(font + affine + sprites)


if __name__ == '__main__':
    main()
