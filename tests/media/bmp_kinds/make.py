#!/usr/bin/env python3
# Makes the BMP fixtures of this folder once, with Pillow and ImageMagick (python3-pil, imagemagick), and
# writes what Pillow decodes of each to pixels.txt: "<file> <width> <height> <RGBA bytes in hex>", or
# "<file> refused".
# The tests read the files and pixels.txt only; run this again only to change the set.
import os
import struct
import subprocess

from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
os.chdir(here)
W, H = 7, 5  # an odd width pads every row


def source(alpha):
    im = Image.new("RGBA", (W, H))
    for y in range(H):
        for x in range(W):
            im.putpixel((x, y), ((x * 40 + y * 7) & 255, (y * 60 + x * 3) & 255, (x * y * 13 + 90) & 255,
                                 [255, 0, 128, 200, 255, 64, 255][x] if alpha else 255))
    return im


def top_down(data):
    # The same pixels stored top row first: the height negated and the rows reversed.
    off = struct.unpack_from("<I", data, 10)[0]
    w, h, bits = struct.unpack_from("<iiH", data, 18)[0], struct.unpack_from("<i", data, 22)[0], struct.unpack_from("<H", data, 28)[0]
    stride = (w * bits + 31) // 32 * 4
    rows = [data[off + i * stride: off + (i + 1) * stride] for i in range(h)]
    return data[:22] + struct.pack("<i", -h) + data[26:off] + b"".join(reversed(rows)) + data[off + h * stride:]


def gap(data, count):
    # `count` bytes between the headers (and palette) and the pixels, which the offset says.
    off = struct.unpack_from("<I", data, 10)[0]
    out = data[:off] + b"\0" * count + data[off:]
    return out[:2] + struct.pack("<I", len(out)) + out[6:10] + struct.pack("<I", off + count) + out[14:]


def rgb555(path):
    # 16 bits with no masks: 5 bits each, blue lowest, the top bit unused.
    im = Image.open("source.png")
    stride = (W * 2 + 3) // 4 * 4
    body = b""
    for y in reversed(range(H)):
        row = b"".join(struct.pack("<H", (r >> 3) << 10 | (g >> 3) << 5 | b >> 3) for r, g, b in
                       (im.getpixel((x, y)) for x in range(W)))
        body += row + b"\0" * (stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 16, 0, len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + len(body), 0, 0, 54) + info + body)


def rle4(path):
    # A 4-bit run-length file: each row runs and literals of even counts, as SDL's reader takes them.
    im = Image.open("source.png").convert("RGB").quantize(16)
    pal = im.getpalette()[:48]
    px = list(im.getdata())
    body = b""
    for y in reversed(range(H)):
        row = px[y * W:(y + 1) * W]
        body += bytes([2, row[0] << 4 | row[1]])  # a run of 2: entries of pixels 0 and 1
        body += bytes([0, 4, row[2] << 4 | row[3], row[4] << 4 | row[5]])  # 4 literals, a whole word
        body += bytes([2, row[6] << 4 | row[6]])  # a run of 2 that the row's end cuts to 1
        body += b"\0\0"  # end of the row
    body += b"\0\1"  # end of the picture
    palette = b"".join(bytes([pal[i * 3 + 2], pal[i * 3 + 1], pal[i * 3], 0]) for i in range(16))
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 4, 2, len(body), 2835, 2835, 16, 0)
    off = 14 + len(info) + len(palette)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", off + len(body), 0, 0, off) + info + palette + body)


source(False).convert("RGB").save("source.png")
source(True).save("source-alpha.png")
made = []
pil = source(False)
pil.convert("1").save("pillow-1bit.bmp"); made.append("pillow-1bit.bmp")
pil.convert("L").save("pillow-8bit-grey.bmp"); made.append("pillow-8bit-grey.bmp")
pil.convert("P", palette=Image.ADAPTIVE, colors=12).save("pillow-8bit-palette.bmp"); made.append("pillow-8bit-palette.bmp")
pil.convert("RGB").save("pillow-24bit.bmp"); made.append("pillow-24bit.bmp")
source(True).save("pillow-32bit.bmp"); made.append("pillow-32bit.bmp")
kinds = [
    ("magick-os2-1bit.bmp", ["-monochrome"], "BMP2"),
    ("magick-os2-1bit-2colours.bmp", ["-colors", "2", "-type", "Palette"], "BMP2"),
    ("magick-os2-4bit.bmp", ["-colors", "16", "-type", "Palette"], "BMP2"),
    ("magick-os2-8bit.bmp", ["-colors", "24", "-type", "Palette"], "BMP2"),
    ("magick-os2-24bit.bmp", ["-type", "TrueColor"], "BMP2"),
    ("magick-win-1bit.bmp", ["-monochrome"], "BMP3"),
    ("magick-win-4bit.bmp", ["-colors", "16", "-type", "Palette", "-compress", "None"], "BMP3"),
    ("magick-win-8bit.bmp", ["-colors", "24", "-type", "Palette", "-compress", "None"], "BMP3"),
    ("magick-win-8bit-rle.bmp", ["-colors", "24", "-type", "Palette", "-compress", "RLE"], "BMP3"),
    ("magick-win-24bit.bmp", ["-type", "TrueColor"], "BMP3"),
    # Masks stated and not written: the pixels start where they would stand.
    ("magick-win-16bit-no-masks.bmp", ["-define", "bmp:subtype=RGB565"], "BMP3"),
    ("magick-v5-1bit.bmp", ["-monochrome"], "BMP"),
    ("magick-v5-4bit.bmp", ["-colors", "16", "-type", "Palette", "-compress", "None"], "BMP"),
    ("magick-v5-8bit-rle.bmp", ["-colors", "24", "-type", "Palette"], "BMP"),
    ("magick-v5-16bit-565.bmp", ["-define", "bmp:subtype=RGB565"], "BMP"),
    ("magick-v5-16bit-555.bmp", ["-define", "bmp:subtype=RGB555"], "BMP"),
    ("magick-v5-24bit.bmp", ["-type", "TrueColor"], "BMP"),
]
for name, args, coder in kinds:
    subprocess.run(["convert", "source.png"] + args + [coder + ":" + name], check=True)
    made.append(name)
for name, args in [("magick-v5-16bit-1555.bmp", ["-define", "bmp:subtype=ARGB1555"]),
                   ("magick-v5-32bit-alpha.bmp", [])]:
    subprocess.run(["convert", "source-alpha.png"] + args + ["BMP:" + name], check=True)
    made.append(name)
for name, data in [("top-down-24bit.bmp", top_down(open("pillow-24bit.bmp", "rb").read())),
                   ("top-down-8bit.bmp", top_down(open("magick-win-8bit.bmp", "rb").read())),
                   ("top-down-1bit.bmp", top_down(open("pillow-1bit.bmp", "rb").read())),
                   ("gap-24bit.bmp", gap(open("pillow-24bit.bmp", "rb").read(), 10)),
                   ("gap-8bit.bmp", gap(open("magick-win-8bit.bmp", "rb").read(), 6)),
                   ("gap-os2-4bit.bmp", gap(open("magick-os2-4bit.bmp", "rb").read(), 4))]:
    open(name, "wb").write(data)
    made.append(name)
rle4("handmade-4bit-rle.bmp")
rgb555("handmade-16bit.bmp")
made += ["handmade-4bit-rle.bmp", "handmade-16bit.bmp"]
os.remove("source.png")
os.remove("source-alpha.png")
with open("pixels.txt", "w") as out:
    for name in made:
        try:
            im = Image.open(name)
            im.load()
        except OSError as e:  # a file Pillow refuses is to be refused too
            print(name, "refused:", e)
            out.write("%s refused\n" % name)
            continue
        out.write("%s %d %d %s\n" % (name, im.width, im.height, im.convert("RGBA").tobytes().hex()))
