#!/usr/bin/env python3
"""Build-time tool: merges subsets of one variable TrueType font into one file.

    merge_font_subsets.py [--weight N] OUT.ttf FAMILY BASE.ttf EXTRA.ttf...

Web font packages split a typeface into subsets by script (latin, latin-ext,
...), each holding a part of the same design. BASE keeps every table it has;
from each EXTRA the glyphs it does not have yet are added with their outlines,
metrics, variation deltas and glyph classes, and the characters it does not map
yet are mapped to them. Layout rules (kerning, marks) come from BASE only.

The metrics variation table (HVAR) is dropped: it is indexed by glyph and does
not cover the added glyphs; renderers then take advance widths from the
outline deltas, which carry the same values.

With --weight the weight axis is cut to start at N, which becomes the default
instance: renderers that do not vary fonts (Qt before 6.7 with application
fonts among them) draw every weight from the default outlines, so the default
should be the weight ordinary text is set in. The names then call the font
FAMILY Regular.
"""

import argparse
import sys

from fontTools.ttLib import TTFont
from fontTools.varLib import instancer


def fail(message):
    sys.stderr.write("merge_font_subsets: %s\n" % message)
    sys.exit(1)


def glyph_bytes(font, name):
    return font["glyf"][name].compile(font["glyf"])


def merge(base, extra):
    glyf, gvar, hmtx = base["glyf"], base["gvar"], base["hmtx"]
    order = list(base.getGlyphOrder())
    present = set(order)
    extra_glyf = extra["glyf"]

    # Names shared with the base must be the same glyph; any other extra glyph
    # that collides with a base name is added under a fresh one.
    renamed = {}
    for name in extra.getGlyphOrder():
        if name in present and glyph_bytes(extra, name) == glyph_bytes(base, name):
            continue
        target = name
        suffix = 1
        while target in present:
            target = "%s.x%d" % (name, suffix)
            suffix += 1
        renamed[name] = target
        present.add(target)

    def target_of(name):
        return renamed.get(name, name)

    classes = None
    if "GDEF" in base and base["GDEF"].table.GlyphClassDef is not None:
        classes = base["GDEF"].table.GlyphClassDef.classDefs
    extra_classes = {}
    if "GDEF" in extra and extra["GDEF"].table.GlyphClassDef is not None:
        extra_classes = extra["GDEF"].table.GlyphClassDef.classDefs

    for name, target in renamed.items():
        glyph = extra_glyf[name]
        glyph.expand(extra_glyf)
        if glyph.isComposite():
            for component in glyph.components:
                component.glyphName = target_of(component.glyphName)
        order.append(target)
        glyf.glyphs[target] = glyph
        hmtx.metrics[target] = extra["hmtx"].metrics[name]
        gvar.variations[target] = extra["gvar"].variations.get(name, [])
        if classes is not None and name in extra_classes:
            classes[target] = extra_classes[name]
    glyf.glyphOrder = order
    base.setGlyphOrder(order)

    extra_map = extra.getBestCmap()
    for table in base["cmap"].tables:
        if not table.isUnicode():
            continue
        for code, name in extra_map.items():
            if code in table.cmap:
                continue
            if table.format == 4 and code > 0xFFFF:
                continue
            table.cmap[code] = target_of(name)


def set_default_weight(font, weight):
    axes = {axis.axisTag: axis for axis in font["fvar"].axes}
    if "wght" not in axes:
        fail("the font has no weight axis")
    axis = axes["wght"]
    if not axis.minValue <= weight <= axis.maxValue:
        fail("weight %g is outside the font's range %g to %g" % (weight, axis.minValue, axis.maxValue))
    if axis.defaultValue == weight:
        return font
    font = instancer.instantiateVariableFont(font, {"wght": (weight, axis.maxValue)})
    font["OS/2"].usWeightClass = int(weight)
    return font


def name_family(font, family):
    names = font["name"]
    postscript = family.replace(" ", "")
    for name_id in (16, 17, 21, 22):
        names.removeNames(nameID=name_id)
    names.setName(family, 1, 3, 1, 0x409)
    names.setName("Regular", 2, 3, 1, 0x409)
    names.setName(family + " Regular", 4, 3, 1, 0x409)
    names.setName(postscript + "-Regular", 6, 3, 1, 0x409)
    names.removeNames(platformID=1)  # keep one set of names, the Windows one


def main(argv):
    parser = argparse.ArgumentParser(description="Merges subsets of one variable TrueType font.")
    parser.add_argument("--weight", type=float, help="the default weight of the result")
    parser.add_argument("out")
    parser.add_argument("family")
    parser.add_argument("base")
    parser.add_argument("extras", nargs="+")
    args = parser.parse_args(argv[1:])
    base = TTFont(args.base, recalcTimestamp=False)
    for table in ("glyf", "gvar", "hmtx", "cmap", "fvar"):
        if table not in base:
            fail("%s has no %s table" % (args.base, table))
    for path in args.extras:
        extra = TTFont(path)
        if "glyf" not in extra or "gvar" not in extra:
            fail("%s is not a variable TrueType font" % path)
        merge(base, extra)
    if "HVAR" in base:
        del base["HVAR"]
    if "post" in base:
        base["post"].formatType = 2.0
    base["OS/2"].recalcUnicodeRanges(base)
    if args.weight is not None:
        base = set_default_weight(base, args.weight)
    name_family(base, args.family)
    base.save(args.out)


if __name__ == "__main__":
    main(sys.argv)
