#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""keyscan.py LOG FINGERPRINT... - which keys appear in a log.

Every run of hexadecimal bytes in LOG (wpa_hexdump's "1a 2b 3c", the
library's grouped dumps "1A2B3C4D 5E6F...", contiguous hex) is read into one
byte stream, and every 32-byte window of it is hashed with SHA-256. Prints
each FINGERPRINT (SHA-256 of a 32-byte key, in hex) whose key is found.
The time stamps that open wpa_supplicant's lines (-t) and the offsets that
open the library's dump lines are left out, so that a key dumped over two
lines is still found.
"""
import hashlib
import re
import sys

STAMP = re.compile(r"^\d+\.\d+: ")
OFFSET = re.compile(r"^(WAPI: )[0-9A-Fa-f]{4}  ")
TOKEN = re.compile(r"[0-9A-Fa-f]+")


def byte_stream(path):
    out = bytearray()
    with open(path, "rb") as f:
        for raw in f:
            line = OFFSET.sub(r"\1", STAMP.sub("", raw.decode("latin-1")))
            for tok in TOKEN.findall(line):
                if len(tok) % 2 == 0:
                    out += bytes.fromhex(tok)
    return bytes(out)


def main():
    stream = byte_stream(sys.argv[1])
    wanted = {fp.lower() for fp in sys.argv[2:]}
    found = set()
    for i in range(len(stream) - 31):
        fp = hashlib.sha256(stream[i:i + 32]).hexdigest()
        if fp in wanted:
            found.add(fp)
    for fp in sorted(found):
        print(fp)


if __name__ == "__main__":
    main()
