#!/usr/bin/env python3
"""Builds resources/faxfont.bin, the built-in fax font, from the public-domain
misc-fixed fonts of Debian's xfonts-base (5x8 and 9x15, ISO 10646 encoding).

Needs only for generation: apt-get install xfonts-base pcf2bdf

Layout (16384 bytes), each set 256 glyphs indexed by Windows-1252 code,
rows most significant bit first, 1 = black, unused bits 0:
  small     offset 0     12 x 8 cells,  2 bytes/row, 16 bytes/glyph
  standard  offset 4096  20 x 16 cells, 3 bytes/row, 48 bytes/glyph

Fax pixels are about twice as tall as wide, so the source glyphs are doubled
across only: small = 5x8 doubled to 10 px, centred in 12 (columns 1-10);
standard = 9x15 doubled to 18 px (columns 0-17), columns 18-19 and row 15 blank.

Usage: mkfaxfont.py [--fonts DIR] [--out FILE] [--check FILE] [--sheet FILE.pbm]
"""

import argparse
import gzip
import os
import subprocess
import sys
import tempfile

SMALL = dict(offset=0, width=12, rows=8, row_bytes=2, src="5x8", src_w=5, src_h=8, left=1)
STANDARD = dict(offset=4096, width=20, rows=16, row_bytes=3, src="9x15", src_w=9, src_h=15, left=0)
TOTAL = 16384


def read_bdf(path_pcf_gz):
    """Returns (ascent, {codepoint: rows}) where rows is a list of src_h lists of
    column indices of black pixels, placed in the font's cell (x from the
    origin, row 0 = top of ascent)."""
    with gzip.open(path_pcf_gz, "rb") as f:
        pcf = f.read()
    with tempfile.NamedTemporaryFile(suffix=".pcf") as tmp:
        tmp.write(pcf)
        tmp.flush()
        bdf = subprocess.run(["pcf2bdf", tmp.name], check=True, capture_output=True).stdout
    lines = bdf.decode("latin-1").splitlines()

    ascent = descent = None
    glyphs = {}
    i = 0
    while i < len(lines):
        words = lines[i].split()
        i += 1
        if not words:
            continue
        key = words[0]
        if key == "FONT_ASCENT":
            ascent = int(words[1])
        elif key == "FONT_DESCENT":
            descent = int(words[1])
        elif key == "STARTCHAR":
            enc = w = h = xoff = yoff = None
            bitmap = []
            while True:
                words = lines[i].split()
                i += 1
                if words[0] == "ENCODING":
                    enc = int(words[1])
                elif words[0] == "BBX":
                    w, h, xoff, yoff = map(int, words[1:5])
                elif words[0] == "BITMAP":
                    for _ in range(h):
                        bitmap.append(lines[i].strip())
                        i += 1
                elif words[0] == "ENDCHAR":
                    break
            glyphs[enc] = (w, h, xoff, yoff, bitmap)
    if ascent is None or descent is None:
        sys.exit(f"{path_pcf_gz}: no FONT_ASCENT/FONT_DESCENT")

    placed = {}
    for enc, (w, h, xoff, yoff, bitmap) in glyphs.items():
        # BDF rows run top down; the bitmap's bottom row sits yoff above the
        # baseline, and the baseline is `ascent` rows below the cell top.
        top = ascent - (yoff + h)
        ink = []  # (row, col) in cell coordinates
        for r, hexrow in enumerate(bitmap):
            bits = int(hexrow, 16)
            nbits = len(hexrow) * 4
            for c in range(w):
                if bits >> (nbits - 1 - c) & 1:
                    ink.append((top + r, xoff + c))
        placed[enc] = ink
    return ascent, descent, placed


def encode_set(spec, fonts_dir):
    path = os.path.join(fonts_dir, spec["src"] + ".pcf.gz")
    ascent, descent, glyphs = read_bdf(path)
    if ascent + descent != spec["src_h"]:
        sys.exit(f"{path}: cell height {ascent + descent}, expected {spec['src_h']}")

    out = bytearray(256 * spec["rows"] * spec["row_bytes"])
    for code in range(256):
        ch = windows1252(code)
        if ch is None or ch in (" ", "\u00a0"):
            continue
        ink = glyphs.get(ord(ch))
        if ink is None:
            sys.exit(f"{path}: no glyph for U+{ord(ch):04X} (cp1252 0x{code:02X})")
        for r, c in ink:
            if not (0 <= r < spec["src_h"] and 0 <= c < spec["src_w"]):
                sys.exit(f"{path}: U+{ord(ch):04X} has ink outside the cell at row {r} col {c}")
            for x in (spec["left"] + 2 * c, spec["left"] + 2 * c + 1):
                pos = (code * spec["rows"] + r) * spec["row_bytes"] + x // 8
                out[pos] |= 0x80 >> (x % 8)
    return out


def windows1252(code):
    """The character of a Windows-1252 code, or None for control and undefined codes."""
    if code < 0x20 or code == 0x7F:
        return None
    try:
        return bytes([code]).decode("cp1252")
    except UnicodeDecodeError:
        return None


def build(fonts_dir):
    blob = bytearray(TOTAL)
    for spec in (SMALL, STANDARD):
        data = encode_set(spec, fonts_dir)
        blob[spec["offset"]:spec["offset"] + len(data)] = data
    return bytes(blob)


def write_sheet(blob, path):
    """A PBM of both sets, 16 x 16 glyphs each, cells framed by dotted lines."""
    sheets = []
    for spec in (SMALL, STANDARD):
        cw, ch = spec["width"] + 1, spec["rows"] + 1
        w, h = 16 * cw + 1, 16 * ch + 1
        px = [[0] * w for _ in range(h)]
        for y in range(h):
            for x in range(w):
                if x % cw == 0 or y % ch == 0:
                    px[y][x] = (x + y) & 1  # dotted grid
        for code in range(256):
            gx, gy = (code % 16) * cw + 1, (code // 16) * ch + 1
            for r in range(spec["rows"]):
                base = spec["offset"] + (code * spec["rows"] + r) * spec["row_bytes"]
                for x in range(spec["width"]):
                    if blob[base + x // 8] & (0x80 >> (x % 8)):
                        px[gy + r][gx + x] = 1
        sheets.append(px)
    width = max(len(s[0]) for s in sheets)
    rows = []
    for s in sheets:
        rows += [r + [0] * (width - len(r)) for r in s]
        rows.append([0] * width)
    with open(path, "w") as f:
        f.write(f"P1\n{width} {len(rows)}\n")
        for r in rows:
            f.write("".join(map(str, r)) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--fonts", default="/usr/share/fonts/X11/misc", help="folder of 5x8.pcf.gz and 9x15.pcf.gz")
    ap.add_argument("--out", default=os.path.join(here, "..", "resources", "faxfont.bin"))
    ap.add_argument("--check", metavar="FILE", help="compare with FILE instead of writing; exit 1 on difference")
    ap.add_argument("--sheet", metavar="FILE.pbm", help="also write a picture of both sets")
    args = ap.parse_args()

    blob = build(args.fonts)
    assert len(blob) == TOTAL
    if args.sheet:
        write_sheet(blob, args.sheet)
    if args.check:
        with open(args.check, "rb") as f:
            same = f.read() == blob
        print("same" if same else "differs")
        return 0 if same else 1
    with open(args.out, "wb") as f:
        f.write(blob)
    return 0


if __name__ == "__main__":
    sys.exit(main())
