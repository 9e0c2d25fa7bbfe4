#!/usr/bin/env python3
"""Writes the hostile image files the reader tests refuse: each a few hundred
bytes that claims an image far larger than it holds. Run from this folder;
the files are kept in the repository (they also seed the readers' fuzzers)."""
import struct
import zlib

SHORT, LONG = 3, 4


def tiff(name, entries, data=b""):
    """A little-endian TIFF: one IFD of (tag, type, values) after the header,
    then `data`; the value 'DATA' stands for the offset of `data`."""
    count = len(entries)
    ifd_size = 2 + 12 * count + 4
    data_at = 8 + ifd_size
    out = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", count)
    for tag, kind, values in sorted(entries):
        values = [data_at if v == "DATA" else v for v in values]
        if len(values) == 1:
            packed = struct.pack("<H", values[0]) + b"\0\0" if kind == SHORT else struct.pack("<I", values[0])
        else:
            raise ValueError("one value per tag here")
        out += struct.pack("<HHI", tag, kind, 1) + packed
    out += struct.pack("<I", 0) + data
    with open(name, "wb") as f:
        f.write(out)


def gray_tiled(name, width, height, tile_w, tile_h, bits=8, spp=1):
    tiff(name, [(256, LONG, [width]), (257, LONG, [height]), (258, SHORT, [bits]),
                (259, SHORT, [1]), (262, SHORT, [1 if spp == 1 else 2]), (277, SHORT, [spp]),
                (284, SHORT, [1]), (322, LONG, [tile_w]), (323, LONG, [tile_h]),
                (324, LONG, ["DATA"]), (325, LONG, [16])], b"\0" * 16)


def stripped(name, width, height, bits, spp, compression, photometric, data):
    tiff(name, [(256, LONG, [width]), (257, LONG, [height]), (258, SHORT, [bits]),
                (259, SHORT, [compression]), (262, SHORT, [photometric]), (273, LONG, ["DATA"]),
                (277, SHORT, [spp]), (278, LONG, [height]), (279, LONG, [len(data)]),
                (284, SHORT, [1])], data)


def png(name, width, height, depth, color_type, idat):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0))
    out += chunk(b"IDAT", idat) + chunk(b"IEND", b"")
    with open(name, "wb") as f:
        f.write(out)


def jpeg(name, width, height, scan_bytes):
    """A progressive gray JPEG whose first (DC) scan has `scan_bytes` of data
    and no end: one quantisation table, one Huffman table whose only code
    (the 1-bit 0) says 'no change', so that zero bytes are valid data."""
    out = b"\xff\xd8"
    out += b"\xff\xdb" + struct.pack(">H", 67) + b"\x00" + bytes([1] * 64)
    out += b"\xff\xc2" + struct.pack(">HBHHB", 11, 8, height, width, 1) + b"\x01\x11\x00"
    out += b"\xff\xc4" + struct.pack(">H", 20) + b"\x00" + bytes([1] + [0] * 15) + b"\x00"
    out += b"\xff\xda" + struct.pack(">HB", 8, 1) + b"\x01\x00" + b"\x00\x00\x00"
    out += b"\x00" * scan_bytes
    with open(name, "wb") as f:
        f.write(out)


def bmp(name, width, height, bits):
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 2835, 2835, 0, 0)
    out = b"BM" + struct.pack("<IHHI", 14 + len(header), 0, 0, 14 + len(header)) + header
    with open(name, "wb") as f:
        f.write(out)


# TIFF tiles sized by their tags alone: 4 GiB and 8 TiB for a 16-byte tile.
gray_tiled("tiff-tile-65536x65536.tif", 64, 64, 65536, 65536)
gray_tiled("tiff-tile-2097152-rgb.tif", 64, 64, 2097152, 2097152, 8, 2)
# A strip of 16 bytes for 100000 x 100000 pixels.
stripped("tiff-strip-100000x100000.tif", 100000, 100000, 8, 1, 1, 1, b"\0" * 16)
# Within the pixel limit but read through the RGBA path (16-bit RGB), 16
# bytes of "LZW" data for 20000 x 20000 pixels.
stripped("tiff-rgb16-20000x20000-lzw.tif", 20000, 20000, 16, 3, 5, 2, b"\x80" + b"\0" * 15)
# PNG: 100000 x 100000 RGB and 65536 x 65536 RGBA from a few bytes of
# deflate, and 20000 x 20000 gray, inside the pixel limit.
tiny = zlib.compress(b"\0" * 64)
png("png-100000x100000-rgb.png", 100000, 100000, 8, 2, tiny)
png("png-65536x65536-rgba.png", 65536, 65536, 8, 6, tiny)
png("png-20000x20000-gray.png", 20000, 20000, 8, 0, tiny)
# Progressive JPEG: 61197 x 22783 (past the pixel limit), 20000 x 20000
# (inside it, but 30 bytes of scan cannot code its blocks), 64 x 64 whose
# scan stops after 2 of its 8 bytes.
jpeg("jpeg-progressive-61197x22783.jpg", 61197, 22783, 30)
jpeg("jpeg-progressive-20000x20000.jpg", 20000, 20000, 30)
jpeg("jpeg-progressive-64x64-truncated.jpg", 64, 64, 2)
# BMP: 30000 x 30000 24-bit with no rows at all.
bmp("bmp-30000x30000-no-rows.bmp", 30000, 30000, 24)
