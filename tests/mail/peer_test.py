#!/usr/bin/python3
"""Peer checks of quorvel-mail against Python's email package.

Messages written by Python's email package must decode (quorvel-mail decode --json)
to the same body and attachment bytes; messages that quorvel-mail encode writes
must parse with Python's email package into the same headers, body and
attachment bytes.

usage: peer_test.py QUORVEL_MAIL
"""
import binascii
import email
import email.charset
import email.policy
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
from email.header import Header
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.message import EmailMessage, Message

TOOL = None


def lines_of(data: bytes):
    """Text lines the way the reader splits them (CR LF, LF or CR; a final break adds no line)."""
    parts = re.split(rb"\r\n|\n|\r", data)
    if parts and parts[-1] == b"":
        parts.pop()
    return parts


def canonical(data: bytes) -> bytes:
    return re.sub(rb"\r\n|\r|\n", b"\n", data)


def sha(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def uu_block(name: str, data: bytes) -> str:
    out = ["begin 644 " + name]
    for i in range(0, len(data), 45):
        out.append(binascii.b2a_uu(data[i:i + 45], backtick=True).decode("ascii").rstrip("\n"))
    out += ["`", "end"]
    return "\n".join(out) + "\n"


def binary(n: int, seed: int) -> bytes:
    return bytes((i * 131 + seed * 17 + (i >> 7)) % 256 for i in range(n))


class DecodePythonMessages(unittest.TestCase):
    """Python writes, quorvel-mail decodes."""

    def decode(self, msg, name):
        data = msg.as_bytes() if not isinstance(msg, bytes) else msg
        path = os.path.join(self.dir.name, name + ".eml")
        with open(path, "wb") as f:
            f.write(data)
        out = subprocess.run([TOOL, "decode", path, "--json"], check=True, capture_output=True).stdout
        return json.loads(out.decode("utf-8"))

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def check_attachments(self, got, expected):
        """expected: list of (file_name, content_type, bytes, exact)."""
        self.assertEqual(len(got["attachments"]), len(expected), got["attachments"])
        for a, (name, ctype, data, exact) in zip(got["attachments"], expected):
            self.assertEqual(a["file_name"], name)
            self.assertEqual(a["content_type"], ctype)
            if exact:
                self.assertEqual(a["size"], len(data), name)
                self.assertEqual(a["sha256"], sha(data), name)
            else:
                # Text parts come back with CR LF line ends, the canonical form of text in MIME.
                crlf = canonical(data).replace(b"\n", b"\r\n")
                self.assertEqual(a["sha256"], sha(crlf), name)

    def body_lines(self, got):
        return got["body"].split("\n") if got["body"] else []

    def test_mixed(self):
        msg = MIMEMultipart("mixed")
        msg["From"] = "Ann Sender <ann@example.com>"
        msg["To"] = "Bob <bob@example.com>, carol@example.com"
        msg["Cc"] = "\"Smith, Dan\" <dan@example.com>, \"Pat O\\\"Neil\" <pat@example.com>, eve@example.com"
        msg["Subject"] = "Mixed message"
        msg.attach(MIMEText("Hello Bob,\n\nsee the files.\n.leading dot\n", "plain", "us-ascii"))
        data = binary(70000, 1)
        part = MIMEApplication(data, Name="data.bin")
        part["Content-Disposition"] = 'attachment; filename="data.bin"'
        msg.attach(part)
        text = MIMEText("first line\nsecond line\n", "plain", "us-ascii")
        text["Content-Disposition"] = 'attachment; filename="notes.txt"'
        msg.attach(text)
        empty = MIMEApplication(b"", Name="empty.dat")
        msg.attach(empty)
        got = self.decode(msg, "mixed")
        self.assertEqual(got["subject"], "Mixed message")
        self.assertEqual(got["from"], {"name": "Ann Sender", "address": "ann@example.com"})
        self.assertEqual(got["to"], [{"name": "Bob", "address": "bob@example.com"},
                                     {"name": "", "address": "carol@example.com"}])
        self.assertEqual(got["cc"], [{"name": "Smith, Dan", "address": "dan@example.com"},
                                     {"name": "Pat O\"Neil", "address": "pat@example.com"},
                                     {"name": "", "address": "eve@example.com"}])
        self.assertEqual(self.body_lines(got), ["Hello Bob,", "", "see the files.", ".leading dot"])
        self.check_attachments(got, [("data.bin", "application/octet-stream", data, True),
                                     ("notes.txt", "text/plain", b"first line\nsecond line\n", False),
                                     ("empty.dat", "application/octet-stream", b"", True)])
        self.assertIn(["Subject", "Mixed message"], got["headers"])

    def test_alternative(self):
        msg = MIMEMultipart("alternative")
        msg["From"] = "ann@example.com"
        msg["To"] = "bob@example.com"
        msg["Subject"] = "Alternative"
        msg.attach(MIMEText("plain text\n", "plain"))
        html = "<p>html text with a long line " + "x" * 200 + "</p>\n"
        msg.attach(MIMEText(html, "html", "utf-8"))
        got = self.decode(msg, "alternative")
        self.assertEqual(self.body_lines(got), ["plain text"])
        self.check_attachments(got, [("_alt.0", "text/html", html.encode(), True)])

    def test_nested(self):
        msg = MIMEMultipart("mixed")
        msg["From"] = "ann@example.com"
        msg["To"] = "bob@example.com"
        msg["Subject"] = "Nested"
        alt = MIMEMultipart("alternative")
        alt.attach(MIMEText("the plain body\nline two\n", "plain"))
        alt.attach(MIMEText("<p>the html body</p>", "html"))
        msg.attach(alt)
        pdf = binary(5000, 2)
        part = MIMEApplication(pdf, "pdf")
        part.add_header("Content-Disposition", "attachment", filename="doc.pdf")
        msg.attach(part)
        odd = binary(300, 8)
        named = MIMEApplication(odd)
        named.add_header("Content-Disposition", "attachment", filename=("utf-8", "", "r\u00e9sum\u00e9 " + "n" * 80 + ".bin"))
        msg.attach(named)
        got = self.decode(msg, "nested")
        self.assertEqual(self.body_lines(got), ["the plain body", "line two"])
        self.check_attachments(got, [("_alt.0", "text/html", b"<p>the html body</p>", True),
                                     ("doc.pdf", "application/pdf", pdf, True),
                                     ("r\u00e9sum\u00e9 " + "n" * 80 + ".bin", "application/octet-stream", odd, True)])

    def test_groups_of_any_kind_and_a_first_part_that_is_an_attachment(self):
        msg = MIMEMultipart("mixed")
        msg["From"] = "ann@example.com"
        msg["To"] = "bob@example.com"
        related = MIMEMultipart("related")
        alt = MIMEMultipart("alternative")
        alt.attach(MIMEText("the plain body\n", "plain"))
        alt.attach(MIMEText("<p><img src=\"cid:logo\"></p>", "html"))
        related.attach(alt)
        logo = binary(400, 10)
        image = MIMEApplication(logo, "png")
        image.add_header("Content-Disposition", "inline", filename="logo.png")
        related.attach(image)
        msg.attach(related)
        pdf = binary(900, 11)
        part = MIMEApplication(pdf, "pdf")
        part.add_header("Content-Disposition", "attachment", filename="doc.pdf")
        msg.attach(part)
        got = self.decode(msg, "related")
        self.assertEqual(self.body_lines(got), ["the plain body"])
        self.check_attachments(got, [("_alt.0", "text/html", b"<p><img src=\"cid:logo\"></p>", True),
                                     ("logo.png", "application/png", logo, True),
                                     ("doc.pdf", "application/pdf", pdf, True)])

        files = EmailMessage()
        files["From"] = "ann@example.com"
        files["To"] = "bob@example.com"
        files["MIME-Version"] = "1.0"  # Python leaves it out of a message that has only attachments
        files.add_attachment("file text\n", filename="first.txt")
        files.add_attachment(pdf, maintype="application", subtype="pdf", filename="second.pdf")
        got = self.decode(files, "files")
        self.assertEqual(got["body"], "")
        self.check_attachments(got, [("first.txt", "text/plain", b"file text\n", False),
                                     ("second.pdf", "application/pdf", pdf, True)])

    def test_quoted_printable(self):
        msg = MIMEMultipart()
        msg["From"] = "ann@example.com"
        msg["To"] = "bob@example.com"
        msg["Subject"] = "QP"
        body = "Gr\xfc\xdfe aus K\xf6ln, a=b, and a long line: " + "word " * 40 + "\ntrailing blank \n"
        msg.attach(MIMEText(body, "plain", "iso-8859-1"))
        cs = email.charset.Charset("utf-8")
        cs.body_encoding = email.charset.QP
        att = MIMEText("", "plain")
        att.set_payload("caf\xe9 = coffee\n" * 30, charset=cs)
        att.add_header("Content-Disposition", "attachment", filename="menu.txt")
        msg.attach(att)
        got = self.decode(msg, "qp")
        self.assertEqual(self.body_lines(got), body.rstrip("\n").split("\n"))
        self.check_attachments(got, [("menu.txt", "text/plain", ("caf\xe9 = coffee\n" * 30).encode(), False)])

    def test_base64_single_part(self):
        data = binary(3000, 3)
        msg = MIMEApplication(data, "octet-stream")
        msg.add_header("Content-Disposition", "attachment", filename="only.bin")
        msg["From"] = "ann@example.com"
        msg["To"] = "bob@example.com"
        got = self.decode(msg, "single")
        self.check_attachments(got, [("only.bin", "application/octet-stream", data, True)])

    def test_base64_text_body(self):
        msg = EmailMessage()
        msg["From"] = "ann@example.com"
        msg["To"] = "bob@example.com"
        msg["Subject"] = "b64 body"
        msg.set_content("line \u00e9 one\nline two\n", cte="base64")
        got = self.decode(msg, "b64body")
        self.assertEqual(self.body_lines(got), ["line \u00e9 one", "line two"])

    def test_uuencoded_plain_text(self):
        data = binary(1000, 4)
        msg = Message()
        msg["From"] = "ann@example.com"
        msg["To"] = "bob@example.com"
        msg["Subject"] = "uu"
        msg.set_payload("Here it is:\n\n" + uu_block("pic.gif", data))
        got = self.decode(msg, "uu")
        self.assertEqual(self.body_lines(got), ["Here it is:", ""])
        self.check_attachments(got, [("pic.gif", "image/gif", data, True)])

    def test_uuencoded_mime_part(self):
        data = binary(2000, 5)
        msg = MIMEMultipart()
        msg["From"] = "ann@example.com"
        msg["To"] = "bob@example.com"
        msg.attach(MIMEText("body\n"))
        part = MIMEBase("application", "octet-stream", name="x.bin")
        part.set_payload(uu_block("x.bin", data))
        part["Content-Transfer-Encoding"] = "x-uuencode"
        msg.attach(part)
        # Python reads the same part back to the same bytes.
        self.assertEqual(email.message_from_bytes(msg.as_bytes()).get_payload()[1].get_payload(decode=True), data)
        got = self.decode(msg, "uumime")
        self.check_attachments(got, [("x.bin", "application/octet-stream", data, True)])

    def test_encoded_words(self):
        msg = EmailMessage(policy=email.policy.SMTP)
        msg["From"] = "J\u00f6rg M\u00fcller <jorg_m@example.com>"
        msg["To"] = "Ren\u00e9e <renee@example.com>, plain_name <p@example.com>"
        msg["Subject"] = "Caf\u00e9 au lait \u2013 " + "long subject words " * 4 + "end"
        msg.set_content("body\n")
        got = self.decode(msg, "words")
        self.assertEqual(got["subject"], str(msg["Subject"]))
        self.assertEqual(got["from"], {"name": "J\u00f6rg M\u00fcller", "address": "jorg_m@example.com"})
        self.assertEqual(got["to"], [{"name": "Ren\u00e9e", "address": "renee@example.com"},
                                     {"name": "plain_name", "address": "p@example.com"}])
        legacy = Message()
        legacy["From"] = "ann@example.com"
        legacy["Subject"] = Header("Gr\u00fc\u00dfe", "iso-8859-1")
        legacy.set_payload("x\n")
        self.assertEqual(self.decode(legacy, "latin")["subject"], "Gr\u00fc\u00dfe")


class EncodeForPython(unittest.TestCase):
    """quorvel-mail writes, Python parses."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def file(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def encode(self, *args):
        out = subprocess.run([TOOL, "encode", *args], check=True, capture_output=True).stdout
        return email.message_from_bytes(out, policy=email.policy.default), out

    def test_mixed_message(self):
        body = b"Dear vendor,\r\n\r\n.\r\n.starts with a dot\r\nregards\r\n"
        data = binary(100000, 6)
        text = b"line one\r\nline = two\r\n"
        eml = b"From: x@y\r\nSubject: fwd\r\n\r\nforwarded\r\n"
        msg, raw = self.encode(
            "--from", "Jane Q. Buyer <jane@example.com>", "--to", "Orders <orders@vendor.example>",
            "--to", "second@vendor.example", "--cc", "Copy Person <copy@example.com>", "--bcc", "hidden@example.com",
            "--subject", "Order 42", "--body", self.file("body.txt", body),
            "--attach", self.file("data.bin", data), "--attach", self.file("notes.txt", text),
            "--attach", self.file("fwd.eml", eml))
        self.assertEqual(msg["From"], '"Jane Q. Buyer" <jane@example.com>')
        self.assertEqual(msg["From"].addresses[0].display_name, "Jane Q. Buyer")
        self.assertEqual([a.addr_spec for a in msg["To"].addresses], ["orders@vendor.example", "second@vendor.example"])
        self.assertEqual(msg["Cc"].addresses[0].addr_spec, "copy@example.com")
        self.assertNotIn(b"hidden@example.com", raw)
        self.assertEqual(msg["Subject"], "Order 42")
        self.assertTrue(msg.is_multipart())
        parts = list(msg.iter_parts())
        self.assertEqual(lines_of(parts[0].get_payload(decode=True)), lines_of(body))
        self.assertEqual(parts[1].get_filename(), "data.bin")
        self.assertEqual(parts[1].get_payload(decode=True), data)
        self.assertEqual(parts[2].get_filename(), "notes.txt")
        self.assertEqual(parts[2].get_payload(decode=True), text)
        self.assertEqual(parts[3].get_filename(), "fwd.eml")
        self.assertEqual(parts[3].get_content_type(), "message/rfc822")
        self.assertEqual(parts[3].get_payload()[0]["Subject"], "fwd")

    def test_plain_latin1_message(self):
        body = "Gr\u00fc\u00dfe\r\n".encode("latin-1") + b"x" * 300 + b"\r\n"
        msg, _ = self.encode("--from", "a@x.example", "--to", "b@y.example", "--subject", "Latin",
                             "--charset", "iso-8859-1", "--body", self.file("b.txt", body))
        self.assertFalse(msg.is_multipart())
        self.assertEqual(msg.get_content_charset(), "iso-8859-1")
        self.assertEqual(lines_of(msg.get_payload(decode=True)), lines_of(body))

    def test_uuencoded_message(self):
        data = binary(5000, 7)
        msg, _ = self.encode("--from", "a@x.example", "--to", "b@y.example", "--uu",
                             "--body", self.file("b.txt", b"see attached\r\n"), "--attach", self.file("u.bin", data))
        self.assertIsNone(msg["Mime-Version"])
        text = msg.get_payload(decode=True)
        lines = lines_of(text)
        self.assertEqual(lines[0], b"see attached")
        start = lines.index(b"begin 600 u.bin")
        decoded = b"".join(binascii.a2b_uu(l) for l in lines[start + 1:lines.index(b"end")])
        self.assertEqual(decoded, data)

    def test_names_subjects_and_files_in_several_scripts(self):
        """A comma in the sender's name, accented and Cyrillic names and subject, a file
        name with quotes and umlauts, a text attachment with blank lines, a 40,000-byte
        HTML line and binary data all read back intact, with Date and Message-ID."""
        html = "<html><body><table>" + "".join(f"<td class=\"c\">\u00e4 {i}</td> " for i in range(2000))
        html = (html + "x" * 40000)[:40000] + "</table></body></html>"
        data = binary(70000, 9)
        cyrillic_file = "\u041e\u0442\u0447\u0451\u0442 " * 12 + ".bin"
        subject = "\u0417\u0430\u043a\u0430\u0437 f\u00fcr Jos\u00e9 \u2013 " + "\u0436" * 60
        msg, raw = self.encode(
            "--from", "Smith, John <john@example.com>",
            "--to", "Jos\u00e9 M\u00fcller <jose@example.com>",
            "--to", "\u0418\u0432\u0430\u043d \u0418\u0432\u0430\u043d\u043e\u0432 <ivan@example.com>",
            "--cc", "ACME; Inc <acme@example.com>", "--cc", "Say \"Hi\" there <q@example.com>",
            "--subject", subject,
            "--body", self.file("body.txt", "Gr\u00fc\u00dfe,\n\nsee the files.\n".encode()),
            "--attach", self.file("Angebot \"final\" \u00fcber.pdf", data),
            "--attach", self.file("notes.txt", "para one\n\npara two: Gr\u00fc\u00dfe\n\n\npara three".encode()),
            "--attach", self.file("page.html", html.encode()),
            "--attach", self.file(cyrillic_file, b"\x00\x01\x02"))
        for line in raw.split(b"\r\n"):
            self.assertLessEqual(len(line), 998)
            self.assertTrue(all(b < 0x80 for b in line), line)
        self.assertEqual(msg["From"].addresses[0].display_name, "Smith, John")
        self.assertEqual(msg["From"].addresses[0].addr_spec, "john@example.com")
        self.assertEqual([(a.display_name, a.addr_spec) for a in msg["To"].addresses],
                         [("Jos\u00e9 M\u00fcller", "jose@example.com"),
                          ("\u0418\u0432\u0430\u043d \u0418\u0432\u0430\u043d\u043e\u0432", "ivan@example.com")])
        self.assertEqual([(a.display_name, a.addr_spec) for a in msg["Cc"].addresses],
                         [("ACME; Inc", "acme@example.com"), ('Say "Hi" there', "q@example.com")])
        self.assertEqual(msg["Subject"], subject.encode()[:255].decode("utf-8", "ignore"))
        self.assertIsNotNone(msg["Date"].datetime)
        self.assertRegex(msg["Message-ID"], r"^<[0-9a-f.]+@example\.com>$")
        self.assertEqual(len(msg.defects), 0, msg.defects)
        parts = list(msg.iter_parts())
        self.assertEqual(parts[0].get_content(), "Gr\u00fc\u00dfe,\r\n\r\nsee the files.\r\n")
        self.assertEqual(parts[1].get_filename(), "Angebot \"final\" \u00fcber.pdf")
        self.assertEqual(parts[1].get_content(), data)
        self.assertEqual(parts[2].get_content(), "para one\r\n\r\npara two: Gr\u00fc\u00dfe\r\n\r\n\r\npara three")
        self.assertEqual(parts[3].get_payload(decode=True), html.encode())
        self.assertEqual(parts[4].get_filename(), cyrillic_file)
        self.assertEqual(parts[4].get_payload(decode=True), b"\x00\x01\x02")
        for part in parts:
            self.assertEqual(len(part.defects), 0, part.defects)

    def test_order_text_in_windows_1252(self):
        """The order document is Windows-1252: labelled so, it reads back as the same text."""
        text = "Name: Jos\u00e9 M\u00fcller\r\nStra\u00dfe 5\r\nTotal: 10 \u20ac\r\n"
        for charset in ([], ["--charset", "windows-1252"]):
            msg, _ = self.encode("--from", "a@x.example", "--to", "b@y.example", "--subject", "Order",
                                 *charset, "--body", self.file("order.txt", text.encode("cp1252")))
            self.assertEqual(msg.get_content_charset(), "windows-1252")
            self.assertEqual(msg["Content-Transfer-Encoding"], "quoted-printable")
            self.assertEqual(msg.get_content(), text)

    def test_body_text_reads_back_whole(self):
        """Lone CR and lone LF end lines; a NUL byte ends neither its line nor the body."""
        for body in (b"one\rtwo\nthree\r\n\r\nfour", b"a\x00b\r\nc\r\n"):
            msg, _ = self.encode("--from", "a@x.example", "--to", "b@y.example", "--body", self.file("b.txt", body))
            self.assertEqual(lines_of(msg.get_content().encode()), lines_of(body))

    def test_line_breaks_are_refused(self):
        for args in (["--subject", "Hi\r\nBcc: victim@example.com"], ["--to", "Eve\nBcc: v@x <e@x>"]):
            r = subprocess.run([TOOL, "encode", "--from", "a@x", "--to", "b@y", *args], capture_output=True)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stdout, b"")
            self.assertIn(b"A line break is not allowed in", r.stderr)


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()
