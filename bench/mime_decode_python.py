#!/usr/bin/python3
"""Python's side of the decode comparison: parse a message with the email package
and decode every leaf part, hashing its bytes as quorvel-mail decode --json does."""
import email
import email.policy
import hashlib
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)
for part in msg.walk():
    if not part.is_multipart():
        print(part.get_filename(), hashlib.sha256(part.get_payload(decode=True) or b"").hexdigest())
