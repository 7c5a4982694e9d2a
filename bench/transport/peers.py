#!/usr/bin/python3
"""The peer side of transport_bench: Python's poplib and smtplib doing the
same commands one after another. Prints one JSON object: seconds, and what
was transferred (SHA-256 of every RETR and TOP text as CR LF lines, the
UIDLs, the byte count), so the benchmark can check the peer's work too."""
import hashlib
import json
import poplib
import smtplib
import ssl
import sys
import time


def text_of(lines):
    return b"".join(line + b"\r\n" for line in lines)


def pop3(port, user, password, count, cafile=None):
    p = poplib.POP3("127.0.0.1", port)
    if cafile:
        p.stls(context=ssl.create_default_context(cafile=cafile))
    p.user(user)
    p.pass_(password)
    p.list()
    t = time.perf_counter()
    tops = [p.top(n, 0)[1] for n in range(1, count + 1)]
    top = time.perf_counter() - t
    t = time.perf_counter()
    uidls = [p.uidl(n) for n in range(1, count + 1)]
    uidl = time.perf_counter() - t
    t = time.perf_counter()
    size = 0
    retrs = []
    for n in range(1, count + 1):
        r = p.retr(n)
        size += r[2]
        retrs.append(r[1])
    retr = time.perf_counter() - t
    p.quit()
    return {"top": top, "uidl": uidl, "retr": retr, "bytes": size,
            "top_sha": [hashlib.sha256(text_of(x)).hexdigest() for x in tops],
            "retr_sha": [hashlib.sha256(text_of(x)).hexdigest() for x in retrs],
            "uidl_ids": [u.split()[-1].decode("latin-1") for u in uidls]}


def smtp(port, small_file, small_count, big_file):
    small = open(small_file, "rb").read()
    big = open(big_file, "rb").read()
    s = smtplib.SMTP("127.0.0.1", port)
    s.ehlo()
    t = time.perf_counter()
    for _ in range(small_count):
        s.sendmail("bench@localhost", ["sink@localhost"], small)
    small_time = time.perf_counter() - t
    t = time.perf_counter()
    s.sendmail("bench@localhost", ["sink@localhost"], big)
    big_time = time.perf_counter() - t
    s.quit()
    return {"small": small_time, "big": big_time}


if __name__ == "__main__":
    if sys.argv[1] == "pop3":
        r = pop3(int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5]),
                 sys.argv[6] if len(sys.argv) > 6 else None)
    else:
        r = smtp(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5])
    print(json.dumps(r))
