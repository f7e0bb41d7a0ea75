# The small picture of the layout fixtures: a 24 x 18 colour gradient with a dark frame, as a PNG
# file or as the packed bitmap a Windows metafile carries.
import struct
import sys
import zlib

W, H = 24, 18


def pixel(x, y):
    if x in (0, W - 1) or y in (0, H - 1):
        return (31, 78, 121)
    return (40 + x * 8, 120 + y * 6, 220 - x * 6)


def png():
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(W)) for y in range(H))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def dib():
    """A 24-bit bottom-up device-independent bitmap: info header and padded rows, blue first."""
    stride = (W * 3 + 3) // 4 * 4
    bits = b""
    for y in reversed(range(H)):
        row = b"".join(bytes(reversed(pixel(x, y))) for x in range(W))
        bits += row + b"\0" * (stride - len(row))
    header = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(bits), 3780, 3780, 0, 0)
    return header + bits


if __name__ == "__main__":
    open(sys.argv[1], "wb").write(png())
