#!/usr/bin/env python3
"""dotpurge from Python with ctypes: a 1-bit bitmap in movable global memory,
its specks removed, the result and the error codes checked.

    python3 despeckle_ctypes.py [PATH/libdotpurge.so.1]

Exits 0 when every check holds.
"""
import ctypes
import struct
import sys

lib = ctypes.CDLL(sys.argv[1] if len(sys.argv) > 1 else "libdotpurge.so.1")

# The signatures: handles and addresses are pointers, counts 64-bit.
HGLOBAL = ctypes.c_void_p
lib.GlobalAlloc.argtypes, lib.GlobalAlloc.restype = [ctypes.c_uint, ctypes.c_size_t], HGLOBAL
lib.GlobalLock.argtypes, lib.GlobalLock.restype = [HGLOBAL], ctypes.c_void_p
lib.GlobalUnlock.argtypes, lib.GlobalUnlock.restype = [HGLOBAL], ctypes.c_int
lib.GlobalFree.argtypes, lib.GlobalFree.restype = [HGLOBAL], HGLOBAL
lib.GlobalFlags.argtypes, lib.GlobalFlags.restype = [HGLOBAL], ctypes.c_uint
lib.GlobalSize.argtypes, lib.GlobalSize.restype = [HGLOBAL], ctypes.c_size_t
lib.DESPECKLE_Init.argtypes, lib.DESPECKLE_Init.restype = [ctypes.c_char_p, ctypes.c_char_p], ctypes.c_void_p
lib.DESPECKLE_Done.argtypes, lib.DESPECKLE_Done.restype = [ctypes.c_void_p], None
lib.DESPECKLE_RemovePoints.argtypes = [ctypes.c_void_p, HGLOBAL, ctypes.c_int32, ctypes.c_int32]
lib.DESPECKLE_RemovePoints.restype = ctypes.c_int64
lib.DESPECKLE_RemovePointsZonal.argtypes = [ctypes.c_void_p, HGLOBAL] + [ctypes.c_int32] * 4
lib.DESPECKLE_RemovePointsZonal.restype = ctypes.c_int64

GMEM_MOVEABLE, GMEM_ZEROINIT = 0x0002, 0x0040
DOTPURGE_E_DIVISION, DOTPURGE_E_BAD_BITMAP = -7, -8

PAGE = [
    "##......",
    "##....#.",
    "........",
    ".#......",
]
CLEANED = [
    "##......",
    "##......",
    "........",
    "........",
]
STRIDE = 4  # 8 pixels of 1 bit, padded to 4 bytes


def pack(page):
    """The packed 1-bit bitmap of a picture: header, colour table, rows bottom-up."""
    width, height = len(page[0]), len(page)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, 0, 0, 0, 0, 0)
    colours = bytes([0, 0, 0, 0, 255, 255, 255, 0])  # 0 black (ink), 1 white
    rows = b""
    for line in reversed(page):
        bits = sum(0x80 >> x for x, c in enumerate(line) if c != "#")
        rows += bytes([bits]) + bytes(STRIDE - 1)
    return header + colours + rows


def unpack(data, height):
    rows = data[48:]
    page = []
    for y in range(height):
        byte = rows[(height - 1 - y) * STRIDE]
        page.append("".join("." if byte & (0x80 >> x) else "#" for x in range(8)))
    return page


def to_block(data):
    block = lib.GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, len(data))
    ctypes.memmove(lib.GlobalLock(block), data, len(data))
    lib.GlobalUnlock(block)
    return block


def from_block(block):
    size = lib.GlobalSize(block)
    data = ctypes.string_at(lib.GlobalLock(block), size)
    lib.GlobalUnlock(block)
    return data


failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


session = lib.DESPECKLE_Init(b"ctypes", b"")
check(session, "a session")
block = to_block(pack(PAGE))
check(lib.DESPECKLE_RemovePoints(session, block, 1, 1) == 2, "two specks removed")
check(unpack(from_block(block), len(PAGE)) == CLEANED, "the specks are paper, the blot stays")
check(lib.GlobalFlags(block) == 0, "no lock left")
check(lib.DESPECKLE_RemovePointsZonal(session, block, 1, 1, 1, 0) == DOTPURGE_E_DIVISION,
      "a zone size of 0 is refused")
check(lib.DESPECKLE_RemovePoints(session, None, 1, 1) == DOTPURGE_E_BAD_BITMAP, "a null handle is refused")
check(lib.GlobalFree(block) is None, "the block is freed")
lib.DESPECKLE_Done(session)

if not failures:
    print("ctypes example: 2 specks removed, errors as documented")
sys.exit(1 if failures else 0)
