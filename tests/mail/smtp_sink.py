"""An aiosmtpd server on a free loopback port that stores what it receives.

Prints the port on the first line of standard output once it accepts
connections, and stops when standard input closes. For message N it writes into
the folder given as the first argument:
  N.eml          the message bytes as received
  N.envelope     MAIL FROM, then every RCPT TO, one a line
  N.headers      every header as parsed by Python's email package, "Name: value"
  N.body         the first text/plain part, decoded, with its line ends as sent
  N.att-I.name   the file name of attachment I, and N.att-I.type its content type
  N.att-I        its decoded bytes
"""
import email
import email.policy
import os
import socket
import sys

from aiosmtpd.controller import Controller


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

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
        message = email.message_from_bytes(data, policy=email.policy.compat32)
        with open(self.path(f"{n}.headers"), "w", encoding="latin-1") as f:
            for name, value in message.items():
                f.write(f"{name}: {' '.join(str(value).split())}\n")
        body = None
        attachments = []
        for part in message.walk():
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
            with open(self.path(f"{n}.att-{i}.name"), "w", encoding="latin-1") as f:
                f.write(part.get_filename())
            with open(self.path(f"{n}.att-{i}.type"), "w") as f:
                f.write(part.get_content_type())
        return "250 Message accepted for delivery"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    folder = sys.argv[1]
    controller = Controller(Sink(folder), hostname="127.0.0.1", port=free_port(),
                            data_size_limit=256 * 1024 * 1024)
    controller.start()
    print(controller.port, flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
