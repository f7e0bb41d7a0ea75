# Writes the layout fixture in the form WordPad and Word write it: the picture pasted as a
# \wmetafile8 that carries a bitmap, merged cells as \clmgf/\clmrg and \clvmgf/\clvmrg, shading
# as \clcbpat and \clshdng, and a link whose instruction has an \upr group.
import struct
import sys

import picture


def wmf_record(function, params):
    return struct.pack("<IH", (6 + len(params)) // 2, function) + params


def metafile():
    dib = picture.dib()
    records = [
        wmf_record(0x020B, struct.pack("<hh", 0, 0)),  # SETWINDOWORG
        wmf_record(0x020C, struct.pack("<hh", picture.H, picture.W)),  # SETWINDOWEXT
        wmf_record(0x0107, struct.pack("<H", 3)),  # SETSTRETCHBLTMODE
        # STRETCHDIB: raster operation, colour use, source and goal rectangles, then the bitmap
        wmf_record(0x0F43, struct.pack("<IHhhhhhhhh", 0x00CC0020, 0, picture.H, picture.W, 0, 0,
                                       picture.H, picture.W, 0, 0) + dib),
        wmf_record(0x0000, b""),  # EOF
    ]
    body = b"".join(records)
    largest = max(len(r) for r in records) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, 0, largest, 0)
    return header + body


def hexlines(data):
    text = data.hex()
    return "\n".join(text[i:i + 128] for i in range(0, len(text), 128))


CELL = r"\clbrdrt\brdrw10\brdrs\clbrdrl\brdrw10\brdrs\clbrdrb\brdrw10\brdrs\clbrdrr\brdrw10\brdrs"
ROW = r"\trowd\trgaph108\trleft-108\trpaddl108\trpaddr108\trpaddfl3\trpaddfr3"

rtf = r"""{\rtf1\ansi\ansicpg1252\deff0\nouicompat\deflang1033{\fonttbl{\f0\fswiss\fprq2\fcharset0 Arial;}{\f1\fnil\fcharset2 Symbol;}}
{\colortbl ;\red31\green78\blue121;\red192\green0\blue0;\red255\green242\blue204;\red255\green255\blue255;}
{\*\generator Riched20 10.0.19041}\viewkind4\uc1\deftab720
\pard\sa240\qc\cf1\b\f0\fs32\lang9 Tessarn Organiser 4\cf0\b0\fs22\par
\pard\sb600\sa600 This paragraph has one centimetre of space before and after it.\par
So has this one: the gap between them is the sum of both.\par
\pard\tx1440\tqr\tldot\tx5760 Edition\tab Home\tab 29.95\par
Edition\tab Business\tab 49.95\par
\pard Default\tab tab\tab stops\tab every half inch.\par
\fs16\par
Small print follows a small blank line.\par
\pard\sa113\brdrb\brdrs\brdrw30\brsp20\brdrcf1\b\fs24 What you get\b0\fs22\par
\pard
""" + ROW + r"\clmgf\clcbpat1" + CELL + r"\cellx1620\clmrg\clcbpat1" + CELL + r"\cellx4455\clmrg\clcbpat1" + CELL + r"""\cellx6690
\pard\intbl\qc\cf4\b Editions at a glance\cell\cell\cell\cf0\b0\row
""" + ROW + r"\clvmgf\clshdng1500" + CELL + r"\cellx1620" + CELL + r"\cellx4455" + CELL + r"""\cellx6690
\pard\intbl Both\cell Search\cell Yes\cell\row
""" + ROW + r"\clvmrg\clshdng1500" + CELL + r"\cellx1620" + CELL + r"\cellx4455" + CELL + r"""\cellx6690
\pard\intbl\cell Backups\cell Hourly\cell\row
\pard\sb113\sa113\box\brdrs\brdrw10\brsp80\brdrcf2\cbpat3{\scaps Boxed and Shaded} note with {\caps capitals} and {\expndtw57 spaced} letters.\par
\pard\sb113\qc{\pict{\*\picprop}\wmetafile8\picw847\pich635\picwgoal720\pichgoal540
""" + hexlines(metafile()) + r"""
}\par
\pard See {\field{\*\fldinst {\upr{ HYPERLINK "http://www.example.com/cafe" }{\*\ud{ HYPERLINK "http://www.example.com/caf\u233\'e9" }}}}{\fldrslt {\cf2\ul our caf\'e9 page}}} for more.\par
}
"""

open(sys.argv[1], "w", newline="\r\n").write(rtf)
