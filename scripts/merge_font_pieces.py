"""Merges the pieces of one font weight (each holding some scripts' characters) into one TTF.

The pieces come from one source font, so a glyph present in several pieces is the same glyph:
it is kept once, under its own name, and the kerning and shaping of every piece is kept.

    merge_font_pieces.py FAMILY WEIGHT OUT.ttf PIECE.ttf...
"""
import sys

from fontTools.merge import Merger, Options
from fontTools.ttLib import TTFont


def rename(font, family):
    """Some static instances carry a variable font's default axis in their family name
    ("Commissioner Thin" for the ExtraBold of Commissioner): the program asks for the family."""
    table = font["name"]
    records = {r.nameID: r.toUnicode() for r in table.names if r.platformID == 3}
    old = records.get(16, records.get(1))
    if old == family or not old.startswith(family):
        return
    for record in table.names:
        text = record.toUnicode().replace(old, family).replace(old.replace(" ", ""), family)
        table.setName(text, record.nameID, record.platformID, record.platEncID, record.langID)


def main():
    family, weight, out, pieces = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    merged = Merger(options=Options(drop_tables=["STAT"])).merge(pieces)
    # A glyph met again in a later piece comes in renamed ("A#1") and unmapped: the first
    # piece's character map wins, so the copies cost a little space and change nothing.
    font = merged
    if font["OS/2"].usWeightClass != weight:
        raise SystemExit(f"{out}: weight class {font['OS/2'].usWeightClass}, expected {weight}")
    rename(font, family)
    names = {r.nameID: r.toUnicode() for r in font["name"].names if r.platformID == 3}
    if names.get(16, names.get(1)) != family:
        raise SystemExit(f"{out}: family {names.get(16, names.get(1))}, expected {family}")
    cmap = font.getBestCmap()
    for ch in "AzÄßŁĞЖяЁЇҐ":
        if ord(ch) not in cmap:
            raise SystemExit(f"{out}: no glyph for {ch}")
    font.save(out)
    print(f"{out}: {len(font.getGlyphOrder())} glyphs, {len(cmap)} characters")


if __name__ == "__main__":
    main()
