#!/usr/bin/env python3
"""Makes the built-in glyph set: the bitmap strips of every glyph at 16x16,
20x16 and 32x32 and the glyph set document "pellamskin.xml" that names them.

  gen-glyph-strips.py OUTDIR TABLE THEMEDIR RSVG_CONVERT

TABLE lists a glyph name and an icon name of the icon theme in THEMEDIR
(Breeze) on each line; the icon's SVG is rendered with RSVG_CONVERT. A name
whose icon is "-" or missing from the theme gets a drawn tile instead: its
initials on a colour taken from the name. "@box" draws an empty check box,
"@box+ICON" one with the icon inside. Needs Pillow.
"""

import hashlib
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

COLUMNS = 16
STRIPS = [("glyphs16.png", 16, 16), ("glyphs20x16.png", 20, 16), ("glyphs32.png", 32, 32)]
SIZES = [("MenuIcons", 16, 16), ("ToolbarIcons", 32, 32), ("Buttons", 32, 32), ("WorkIcons", 16, 16),
         ("StatusBarIcons", 16, 16), ("ListIcons", 20, 16), ("Folders", 16, 16), ("Controls", 16, 16),
         ("AddrBook", 20, 20), ("BigIcons", 32, 32), ("TrayIcons", 16, 16), ("ToolBarIconsSource", 32, 32),
         ("MenuIconsSource", 16, 16)]
# The theme's folders of pictures sized for small and large glyphs, best first.
SMALL_DIRS = ["16", "22", "24", "32", "48", "64", "8", "12"]
LARGE_DIRS = ["32", "48", "64", "22", "24", "16"]
CATEGORIES = ["actions", "places", "status", "mimetypes", "apps", "devices", "emblems", "categories"]


def read_table(path):
    glyphs = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, icon = line.split("\t")
            glyphs.append((name, icon))
    names = [n.upper() for n, _ in glyphs]
    if len(names) != len(set(names)):
        sys.exit("gen-glyph-strips: a glyph name is listed twice")
    return glyphs


def find_icon(theme, icon, size):
    if icon == "-":
        return None
    for d in SMALL_DIRS if size <= 16 else LARGE_DIRS:
        for c in CATEGORIES:
            path = os.path.join(theme, c, d, icon + ".svg")
            if os.path.isfile(path):
                return path
    return None


def render_svg(rsvg, path, side, tmp):
    out = os.path.join(tmp, "icon.png")
    subprocess.run([rsvg, "-w", str(side), "-h", str(side), "-f", "png", "-o", out, path], check=True)
    with Image.open(out) as im:
        return im.convert("RGBA").resize((side, side), Image.LANCZOS) if im.size != (side, side) else im.convert("RGBA")


def tile(name, w, h):
    digest = hashlib.sha1(name.encode()).digest()
    colour = (64 + digest[0] % 160, 64 + digest[1] % 160, 64 + digest[2] % 160, 255)
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    draw = ImageDraw.Draw(im)
    draw.rounded_rectangle([0, 0, w - 1, h - 1], radius=max(2, h // 6), fill=colour)
    capitals = [c for c in name if c.isupper()] or [name[0].upper()]
    text = "".join(capitals[:2]) if w >= 20 else capitals[0]
    font = ImageFont.load_default()
    box = draw.textbbox((0, 0), text, font=font)
    draw.text(((w - (box[2] - box[0])) // 2 - box[0], (h - (box[3] - box[1])) // 2 - box[1]), text,
              font=font, fill=(255, 255, 255, 255))
    return im


def check_box(theme, rsvg, inner, side, tmp):
    im = Image.new("RGBA", (side, side), (0, 0, 0, 0))
    draw = ImageDraw.Draw(im)
    m = max(1, side // 8)
    draw.rectangle([m, m, side - 1 - m, side - 1 - m], fill=(255, 255, 255, 255), outline=(96, 96, 96, 255))
    path = find_icon(theme, inner, side) if inner else None
    if path:
        mark = render_svg(rsvg, path, side - 4 * m, tmp)
        im.alpha_composite(mark, (2 * m, 2 * m))
    return im


def glyph_image(theme, rsvg, name, icon, side, tmp):
    if icon.startswith("@box"):
        return check_box(theme, rsvg, icon[5:], side, tmp)
    path = find_icon(theme, icon, side)
    return render_svg(rsvg, path, side, tmp) if path else tile(name, side, side)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    outdir, table, theme, rsvg = argv
    glyphs = read_table(table)
    os.makedirs(outdir, exist_ok=True)
    rows = (len(glyphs) + COLUMNS - 1) // COLUMNS
    with tempfile.TemporaryDirectory() as tmp:
        for file, w, h in STRIPS:
            strip = Image.new("RGBA", (COLUMNS * w, rows * h), (0, 0, 0, 0))
            for i, (name, icon) in enumerate(glyphs):
                side = min(w, h)
                im = glyph_image(theme, rsvg, name, icon, side, tmp)
                strip.paste(im, ((i % COLUMNS) * w + (w - side) // 2, (i // COLUMNS) * h + (h - side) // 2))
            strip.save(os.path.join(outdir, file), optimize=True)
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<glyphset>", "<title>Pellam built-in glyphs</title>",
             "<sizes>"]
    lines += [f'<size id="{n}" width="{w}" height="{h}"/>' for n, w, h in SIZES]
    lines += ["</sizes>", "<bitmaps>"]
    lines += [f'<bitmap id="{f[:-4]}" file="{f}"/>' for f, _, _ in STRIPS]
    lines += ["</bitmaps>"]
    for file, w, h in STRIPS:
        lines += ["<glyphs>", f'<source bitmap="{file[:-4]}" width="{w}" height="{h}"/>', "<grid/>"]
        lines += [f'<glyph id="{n}" col="{i % COLUMNS}" row="{i // COLUMNS}"/>' for i, (n, _) in enumerate(glyphs)]
        lines += ["</glyphs>"]
    lines += ["</glyphset>", ""]
    with open(os.path.join(outdir, "pellamskin.xml"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
