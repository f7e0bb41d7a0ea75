"""An aiosmtpd server on a free loopback port that stores what it receives.

usage: smtp_sink.py FOLDER [--starttls NAMES] [--require-starttls] [--mbox FILE] [--maildir FOLDER]

Prints the port on the first line of standard output once it accepts
connections, and stops when standard input closes. With --starttls it offers
STARTTLS with a server certificate for NAMES (a subjectAltName list such as
DNS:localhost,IP:127.0.0.1) from a certificate authority made for the run,
whose certificate it leaves in FOLDER/ca.pem; --require-starttls refuses mail
before STARTTLS. For message N it writes into FOLDER:
  N.eml          the message bytes as received
  N.tls          "yes" when the message came over TLS, else "no"
  N.from         as Python's email package (policy default) reads From: the
                 display name, a line feed, the address (UTF-8)
  N.to           the same for every To address, one "name<TAB>address" a line
  N.subject      the subject so read (UTF-8)
  N.date         the Date header; N.message-id the Message-ID header
  N.envelope     MAIL FROM, then every RCPT TO, one a line
  N.headers      every header as parsed by Python's email package, "Name: value"
  N.body         the first text/plain part, decoded, with its line ends as sent
  N.att-I.name   the file name of attachment I, and N.att-I.type its content type
  N.att-I        its decoded bytes
With --mbox and --maildir it also delivers every message, as a mail server's
local delivery does, into that mbox file or Maildir folder (Python's mailbox
package), with the Return-Path and Received fields the server stamps on top.
"""
import argparse
import email
import email.policy
import email.utils
import mailbox
import os
import socket
import ssl
import subprocess
import sys

from aiosmtpd.controller import Controller


class Sink:
    def __init__(self, folder, mbox=None, maildir=None):
        self.folder = folder
        self.count = 0
        self.mbox = mbox
        self.maildir = maildir

    def path(self, name):
        return os.path.join(self.folder, name)

    async def handle_DATA(self, server, session, envelope):
        n = self.count
        self.count += 1
        data = envelope.original_content or envelope.content
        with open(self.path(f"{n}.eml"), "wb") as f:
            f.write(data)
        with open(self.path(f"{n}.envelope"), "w") as f:
            f.write("\n".join([envelope.mail_from] + list(envelope.rcpt_tos)) + "\n")
        with open(self.path(f"{n}.tls"), "w") as f:
            f.write("yes" if session.ssl else "no")
        parsed = email.message_from_bytes(data, policy=email.policy.default)
        for name, text in (
                ("from", "\n".join([parsed["From"].addresses[0].display_name,
                                     parsed["From"].addresses[0].addr_spec]) if parsed["From"] else ""),
                ("to", "".join(f"{a.display_name}\t{a.addr_spec}\n" for a in parsed["To"].addresses)
                 if parsed["To"] else ""),
                ("subject", str(parsed["Subject"] or "")),
                ("date", str(parsed["Date"] or "")),
                ("message-id", str(parsed["Message-ID"] or ""))):
            with open(self.path(f"{n}.{name}"), "w", encoding="utf-8") as f:
                f.write(text)
        message = email.message_from_bytes(data, policy=email.policy.compat32)
        with open(self.path(f"{n}.headers"), "w", encoding="latin-1") as f:
            for name, value in message.items():
                f.write(f"{name}: {' '.join(str(value).split())}\n")
        body = None
        attachments = []
        for part in parsed.walk():
            if part.is_multipart():
                continue
            if part.get_filename() is not None:
                attachments.append(part)
            elif body is None and part.get_content_type() == "text/plain":
                body = part.get_payload(decode=True)
        with open(self.path(f"{n}.body"), "wb") as f:
            f.write(body or b"")
        for i, part in enumerate(attachments):
            with open(self.path(f"{n}.att-{i}"), "wb") as f:
                f.write(part.get_payload(decode=True) or b"")
            with open(self.path(f"{n}.att-{i}.name"), "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(part.get_filename())
            with open(self.path(f"{n}.att-{i}.type"), "w") as f:
                f.write(part.get_content_type())
        self.deliver(session, envelope, data)
        return "250 Message accepted for delivery"

    def deliver(self, session, envelope, data):
        if not (self.mbox or self.maildir):
            return
        stamp = (f"Return-Path: <{envelope.mail_from}>\r\n"
                 f"Received: from {session.host_name} ({session.peer[0]})\r\n"
                 f"\tby sink.test with {'ESMTPS' if session.ssl else 'ESMTP'}\r\n"
                 f"\tfor <{envelope.rcpt_tos[0]}>; {email.utils.formatdate(localtime=True)}\r\n")
        # Local delivery stores lines with the system's line ends.
        data = (stamp.encode() + data).replace(b"\r\n", b"\n")
        if self.mbox:
            message = mailbox.mboxMessage(data)
            message.set_from(envelope.mail_from or "MAILER-DAEMON", True)
            box = mailbox.mbox(self.mbox, create=True)
            box.lock()
            box.add(message)
            box.flush()
            box.unlock()
            box.close()
        if self.maildir:
            mailbox.Maildir(self.maildir, create=True).add(mailbox.MaildirMessage(data))


def make_certificates(folder, names):
    """A certificate authority and a server certificate it signed for names; returns the TLS context."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder, capture_output=True)
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Quorvel Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *key, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=Quorvel Test Server")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext")
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    os.remove(os.path.join(folder, "ca.key"))
    return context


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--starttls", metavar="NAMES")
    parser.add_argument("--require-starttls", action="store_true")
    parser.add_argument("--mbox", metavar="FILE")
    parser.add_argument("--maildir", metavar="FOLDER")
    args = parser.parse_args()
    tls = {}
    if args.starttls:
        tls = {"tls_context": make_certificates(args.folder, args.starttls),
               "require_starttls": args.require_starttls}
    controller = Controller(Sink(args.folder, args.mbox, args.maildir), hostname="127.0.0.1", port=free_port(),
                            data_size_limit=256 * 1024 * 1024, **tls)
    controller.start()
    print(controller.port, flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
