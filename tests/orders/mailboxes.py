"""Mail that reaches a publisher's order mailbox, written with Python's email and
mailbox packages, and the checks of what quorvel-orders exports.

  mailboxes.py build FOLDER DOC1 DOC2 DOC3 DOC4 DOC5 DOC6
      writes FOLDER/orders.mbox, FOLDER/Maildir and FOLDER/eml/N.eml holding, in order:
        1  DOC1 pasted as the body (UTF-8, quoted-printable), sender with an RFC 2047 name
        2  an unrelated question
        3  the vendor's reply quoting DOC1 (the same order again)
        4  DOC2 attached as "Bestellung é.txt" (Windows-1252, base64; RFC 2231 name), a note as the body
        5  DOC3 as the plain part of a multipart/alternative with an HTML part
        6  DOC4 with its [NAMF] line damaged (one hex digit short)
        7  DOC5 in an HTML-only mail
        8  DOC6 inside a forwarded message (message/rfc822), sender name in ISO-8859-1
        9  DOC2 again, as format=flowed with delsp=yes, broken inside words at 20 columns
      (DOCn are order documents as quorvel-order render writes them, Windows-1252.)
  mailboxes.py odd FOLDER DOC
      writes mails that hide DOC where mail programs put it, one file each:
        signed.eml     attached to a signed mail (multipart/signed around multipart/mixed)
        nested.eml     attached inside a multipart/mixed that is the second part of another
        deep.eml       in a text part twelve multiparts deep
        forwards.eml   in a mail forwarded twelve times, each inside the next (base64);
                       forwards8.eml and forwards9.eml eight and nine times, forwards-plain.eml
                       twelve times with the order as 8bit text
        entities.eml   in an HTML-only mail whose letters are character references
        utf16.eml      attached as UTF-16 with a byte order mark, as Windows Notepad saves "Unicode"
        crlf.mbox      an mbox with CR LF line ends: DOC as the body after lines that begin with
                       "From ", then a note
        truncated.mbox DOC as the body, then DOC again cut off inside its block
  mailboxes.py many FILE COUNT DOC
      writes an mbox of COUNT messages, every 500th one holding DOC.
  mailboxes.py smtp PORT DOC
      sends DOC as the body of a mail with smtplib to 127.0.0.1:PORT.
  mailboxes.py csv CSV JSON
      reads CSV with the csv module and prints "same" when it holds what JSON holds
      (control characters as their pictures in the CSV).
  mailboxes.py rows JSON [--masked] RECORD:METHOD...
      prints "ok" when JSON (quorvel-orders' export) has a row for each order record
      (quorvel-order's record files) that reads back into it, else what differs.
"""
import csv
import email.message
import email.policy
import email.utils
import html
import json
import mailbox
import os
import smtplib
import sys
from email.mime.application import MIMEApplication
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText


def document(path):
    with open(path, "rb") as f:
        return f.read()


def text_of(doc):
    return doc.decode("cp1252").replace("\r\n", "\n")


def message(subject, sender="Ren\u00e9e M\u00fcller <renee@example.fr>", n=0):
    m = email.message.EmailMessage()
    m["From"] = sender
    m["To"] = "Kestrune Orders <orders@kestrune.example>"
    m["Subject"] = subject
    m["Date"] = email.utils.formatdate(1715070125 + 3600 * n, localtime=False)
    m["Message-ID"] = email.utils.make_msgid(domain="example.fr")
    return m


def build(folder, docs):
    d1, d2, d3, d4, d5, d6 = [document(p) for p in docs]
    msgs = []

    m = message("Order", n=1)
    m.set_content(text_of(d1), cte="quoted-printable")
    msgs.append(m)

    m = message("Site licences?", "Bob <bob@example.com>", n=2)
    m.set_content("Hello,\nDo you sell site licences?\nFrom Bob\n")
    msgs.append(m)

    m = message("Re: Order", "Kestrune Orders <orders@kestrune.example>", n=3)
    quoted = "\n".join("> " + line for line in text_of(d1).split("\n"))
    m.set_content("Thank you, your order is on its way.\n\nRen\u00e9e M\u00fcller wrote:\n" + quoted + "\n")
    msgs.append(m)

    m = message("My order", "Hans <hans@example.de>", n=4)
    m.set_content("Please find my order attached.\n")
    m.add_attachment(d2, maintype="text", subtype="plain", filename="Bestellung \u00e9.txt")
    msgs.append(m)

    m = message("Free copy", n=5)
    m.set_content(text_of(d3))
    html = "<html><body>" + "".join("<div>%s</div>" % line for line in text_of(d3).split("\n")) + "</body></html>"
    m.add_alternative(html, subtype="html")
    msgs.append(m)

    lines = text_of(d4).split("\n")
    lines = [line[:-1] if line.startswith("[NAMF]") else line for line in lines]
    m = message("Order (damaged)", "Mallory <m@example.net>", n=6)
    m.set_content("\n".join(lines))
    msgs.append(m)

    m = message("Order from the web mailer", "Web <web@example.org>", n=7)
    m.set_content("<html><body><p>" + "<br>\n".join(text_of(d5).split("\n")) + "</p></body></html>", subtype="html")
    msgs.append(m)

    inner = message("Order", n=8)
    inner.set_content(text_of(d6))
    m = message("Fwd: Order", n=8)
    del m["From"]
    m["From"] = "=?iso-8859-1?q?Ren=E9e_Fran=E7ois?= <rf@example.fr>"
    m.set_content("Forwarding the order below.\n")
    m.add_attachment(inner)
    msgs.append(m)

    # A flowing sender trims the blanks that end hard lines, and marks soft breaks with one.
    lines = []
    for line in text_of(d2).split("\n"):
        line = line.rstrip(" ")
        while len(line) > 20:
            lines.append(line[:19] + " ")
            line = line[19:]
        lines.append(line)
    m = message("Order again", "Hans <hans@example.de>", n=9)
    m.set_content("\n".join(lines))
    m.set_param("format", "flowed")
    m.set_param("delsp", "yes")
    msgs.append(m)

    box = mailbox.mbox(os.path.join(folder, "orders.mbox"), create=True)
    box.lock()
    for m in msgs:
        box.add(m)
    box.flush()
    box.unlock()
    box.close()
    maildir = mailbox.Maildir(os.path.join(folder, "Maildir"), create=True)
    for m in msgs:
        maildir.add(m)
    os.makedirs(os.path.join(folder, "eml"), exist_ok=True)
    for i, m in enumerate(msgs, 1):
        with open(os.path.join(folder, "eml", "%d.eml" % i), "wb") as f:
            f.write(m.as_bytes(policy=email.policy.SMTP))


def odd(folder, doc):
    text = text_of(document(doc))

    def attached(note):
        mixed = MIMEMultipart("mixed")
        mixed.attach(MIMEText(note, "plain", "utf-8"))
        part = MIMEText(text, "plain", "utf-8")
        part.add_header("Content-Disposition", "attachment", filename="order.txt")
        mixed.attach(part)
        return mixed

    def save(name, m, subject):
        m["From"] = "Ren\u00e9e M\u00fcller <renee@example.fr>"
        m["Subject"] = subject
        with open(os.path.join(folder, name), "wb") as f:
            f.write(m.as_bytes())

    signed = MIMEMultipart("signed", protocol="application/pgp-signature", micalg="pgp-sha256")
    signed.attach(attached("My order is attached."))
    signed.attach(MIMEApplication(b"-----BEGIN PGP SIGNATURE-----\n\n-----END PGP SIGNATURE-----\n",
                                  "pgp-signature"))
    save("signed.eml", signed, "Signed order")

    outer = MIMEMultipart("mixed")
    outer.attach(MIMEText("See below.", "plain", "utf-8"))
    outer.attach(attached("The order:"))
    save("nested.eml", outer, "Nested order")

    part = MIMEText(text, "plain", "utf-8")
    for level in range(12):
        group = MIMEMultipart("mixed")
        group.attach(MIMEText("level %d" % level))
        group.attach(part)
        part = group
    save("deep.eml", part, "Deep order")

    def forwarded(levels, plain=False):
        part = MIMEText(text, "plain", "utf-8")
        if plain:
            del part["Content-Transfer-Encoding"]
            part.set_payload(text.encode("utf-8"))
            part["Content-Transfer-Encoding"] = "8bit"
        for level in range(levels):
            group = MIMEMultipart("mixed")
            group.attach(MIMEText("Forwarded, level %d" % level))
            group.attach(MIMEMessage(part))
            group["Subject"] = "Fwd: order"
            part = group
        return part

    save("forwards.eml", forwarded(12), "Forwarded order")
    save("forwards8.eml", forwarded(8), "Forwarded order")
    save("forwards9.eml", forwarded(9), "Forwarded order")
    save("forwards-plain.eml", forwarded(12, True), "Forwarded order")

    lines = (html.escape(line).encode("ascii", "xmlcharrefreplace").decode() for line in text.split("\n"))
    m = email.message.EmailMessage()
    m.set_content("<html><body><p>" + "<br>\n".join(lines).replace("&#233;", "&eacute;") + "</p></body></html>",
                  subtype="html")
    save("entities.eml", m, "Order from the web")

    m = email.message.EmailMessage()
    m.set_content("My order, saved from Notepad.\n")
    m.add_attachment(("\ufeff" + text.replace("\n", "\r\n")).encode("utf-16-le"), maintype="text",
                     subtype="plain", filename="order.txt")
    save("utf16.eml", m, "Order in Unicode")

    def mbox(name, messages):
        path = os.path.join(folder, name)
        box = mailbox.mbox(path, create=True)
        for m in messages:
            box.add(m)
        box.close()
        with open(path, "rb") as f:
            return f.read()

    m = message("Order")
    m.set_content("From the office:\n\nFrom here on, my order.\n\n" + text)
    note = message("Note")
    note.set_content("From me\n")
    data = mbox("crlf.mbox", [m, note]).replace(b"\n", b"\r\n")
    with open(os.path.join(folder, "crlf.mbox"), "wb") as f:
        f.write(data)
    data = mbox("truncated.mbox", [m, m])
    with open(os.path.join(folder, "truncated.mbox"), "wb") as f:
        f.write(data[:data.rindex(b"[ZIP3]")])


def many(path, count, doc):
    # Two messages made once and stamped with their number: the email package is slow.
    order = message("Order @N@")
    order.set_content(text_of(document(doc)))
    question = message("Question @N@")
    question.set_content("Just a question.\nFrom a reader\n")
    templates = [m.as_bytes().replace(b"\nFrom ", b"\n>From ") for m in (order, question)]
    with open(path, "wb") as f:
        for i in range(count):
            f.write(b"From MAILER-DAEMON Tue May  7 10:22:05 2024\n")
            f.write(templates[0 if i % 500 == 0 else 1].replace(b"@N@", str(i).encode()))
            f.write(b"\n")


def send(port, doc):
    m = message("Order")
    m.set_content(text_of(document(doc)))
    with smtplib.SMTP("127.0.0.1", int(port)) as s:
        s.send_message(m)


def same(csv_path, json_path):
    with open(json_path, encoding="utf-8") as f:
        rows = json.load(f)
    with open(csv_path, encoding="utf-8-sig", newline="") as f:
        table = list(csv.DictReader(f))
    if len(table) != len(rows):
        return "%d CSV rows, %d JSON rows" % (len(table), len(rows))
    for want, got in zip(rows, table):
        if list(want.keys()) != list(got.keys()):
            return "columns differ: %s / %s" % (list(want.keys()), list(got.keys()))
        for key, value in want.items():
            if isinstance(value, bool):
                value = "true" if value else "false"
            elif isinstance(value, list):
                value = "\n".join(value)
            value = csv_form(value)
            if got[key] != value:
                return "%s: CSV %r, JSON %r" % (key, got[key], value)
    return "same"


def csv_form(value):
    """A value as quorvel-orders writes it into a CSV cell."""
    # Control characters as their pictures, line breaks kept, C1 controls replaced.
    out = ""
    for c in value:
        o = ord(c)
        if c in "\r\n":
            out += c
        elif o < 0x20:
            out += chr(0x2400 + o)
        elif o == 0x7F:
            out += "\u2421"
        elif 0x80 <= o < 0xA0:
            out += "\ufffd"
        else:
            out += c
    value = out
    # What a spreadsheet would run as a formula is kept as text.
    if value[:1] in ("=", "@", "\r") or (
            value[:1] in ("+", "-") and any(c not in "0123456789 ()-./+" for c in value)):
        value = "'" + value
    return value


CARD_TYPES = {1: "VISA", 2: "MASTERCARD", 3: "AMEX", 4: "DISCOVER"}
FIELDS = ["First", "Last", "Company", "Address", "City", "State", "ZIP", "Country", "Email", "Phone", "Fax",
          "Quantity", "Month", "Year", "Answer1", "Answer2", "Answer3", "Answer4", "ProductName"]


def masked(card):
    digits = sum(c.isdigit() for c in card)
    out, seen = "", 0
    for c in card:
        if c == " ":
            out += c
            continue
        seen += 1
        out += c if seen > digits - 4 else "*"
    return out


def rows(json_path, args):
    with open(json_path, encoding="utf-8") as f:
        table = {row["ControlNumber"]: row for row in json.load(f)}
    mask = args and args[0] == "--masked"
    problems = []
    for arg in args[1:] if mask else args:
        path, method = arg.rsplit(":", 1)
        with open(path, encoding="utf-8") as f:
            record = json.load(f)
        row = table.get(record["ControlNumber"])
        if row is None:
            problems.append("no row for " + record["ControlNumber"])
            continue
        free = record["Price"].strip() == "0.00"
        want = {k: record[k] for k in FIELDS}
        want["Price"] = "0.00" if free else record["Price"].strip()
        want["Free"] = free
        want["Online"] = method == "23"
        if not free:
            want["CardType"] = CARD_TYPES.get(record["PaymentType"], "")
            want["CardNumber"] = masked(record["CardNumber"]) if mask else record["CardNumber"]
        else:
            want.update(CardType="", CardNumber="", Month="", Year="")
        for k in range(2, 5):
            if not record["Question%d" % k]:
                want["Answer%d" % k] = ""
        for key, value in want.items():
            if row[key] != value:
                problems.append("%s %s: %r, not %r" % (record["ControlNumber"], key, row[key], value))
        if row["Problems"]:
            problems.append("%s: problems %r" % (record["ControlNumber"], row["Problems"]))
    return "\n".join(problems) or "ok"


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "build":
        build(sys.argv[2], sys.argv[3:9])
    elif command == "odd":
        odd(sys.argv[2], sys.argv[3])
    elif command == "many":
        many(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif command == "smtp":
        send(sys.argv[2], sys.argv[3])
    elif command == "csv":
        print(same(sys.argv[2], sys.argv[3]))
    elif command == "rows":
        print(rows(sys.argv[2], sys.argv[3:]))
