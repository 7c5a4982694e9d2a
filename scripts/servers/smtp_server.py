#!/usr/bin/python3
"""SMTP test server on aiosmtpd for the transport tests and for trying the
program by hand. Four loopback ports:
  --plain       AUTH LOGIN and PLAIN over clear text, no STARTTLS offered
  --starttls    STARTTLS offered; AUTH only after it
  --tls         implicit TLS (the way of port 465)
  --plain-only  clear text, only AUTH PLAIN offered
Accepted mail goes into the Maildir of every recipient whose local part is a
user of STATE/passwd; every transaction is also kept as outbox/N.eml (the
data as received, dot-stuffing removed) and outbox/N.env (envelope).
A recipient whose local part begins with "refuse" is refused with 550.
"""
import argparse
import json
import os
import pwd
import signal
import ssl
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

counter_lock = threading.Lock()
counter = [0]


def read_users(state):
    users = {}
    with open(os.path.join(state, "passwd")) as f:
        for line in f:
            parts = line.rstrip("\n").split(":")
            if len(parts) >= 2 and parts[1].startswith("{PLAIN}"):
                users[parts[0]] = parts[1][len("{PLAIN}"):]
    return users


class Handler:
    def __init__(self, state, users, port_name):
        self.state = state
        self.users = users
        self.port_name = port_name
        pw = pwd.getpwnam("dovecot")
        self.uid, self.gid = pw.pw_uid, pw.pw_gid

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.split("@")[0].lower().startswith("refuse"):
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        data = envelope.original_content
        with counter_lock:
            counter[0] += 1
            n = counter[0]
        outbox = os.path.join(self.state, "outbox")
        base = os.path.join(outbox, "%06d" % n)
        with open(base + ".eml.part", "wb") as f:
            f.write(data)
        env = {
            "port": self.port_name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": getattr(session, "quill_login", None),
            "tls": session.ssl is not None,
        }
        with open(base + ".env", "w") as f:
            json.dump(env, f)
        os.rename(base + ".eml.part", base + ".eml")
        for rcpt in envelope.rcpt_tos:
            user = rcpt.split("@")[0].lower()
            if user not in self.users:
                continue
            maildir = os.path.join(self.state, "mail", user, "Maildir")
            name = "%d.M%dP%dQ%d.quillpost-test" % (time.time(), n, os.getpid(), n)
            tmp = os.path.join(maildir, "tmp", name)
            with open(tmp, "wb") as f:
                f.write(data)
            os.chown(tmp, self.uid, self.gid)
            os.rename(tmp, os.path.join(maildir, "new", name))
        return "250 OK"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--state", required=True)
    ap.add_argument("--plain", type=int, required=True)
    ap.add_argument("--starttls", type=int, required=True)
    ap.add_argument("--tls", type=int, required=True)
    ap.add_argument("--plain-only", type=int, required=True)
    a = ap.parse_args()
    users = read_users(a.state)

    def authenticator(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword):
            login = auth_data.login.decode("latin-1")
            if users.get(login) == auth_data.password.decode("latin-1"):
                session.quill_login = login
                return AuthResult(success=True)
        return AuthResult(success=False, handled=False)

    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(os.path.join(a.state, "cert.pem"), os.path.join(a.state, "key.pem"))

    common = dict(hostname="127.0.0.1", authenticator=authenticator, auth_required=False,
                  data_size_limit=64 * 1024 * 1024)
    controllers = [
        Controller(Handler(a.state, users, "plain"), port=a.plain, auth_require_tls=False, **common),
        Controller(Handler(a.state, users, "starttls"), port=a.starttls, tls_context=ctx,
                   auth_require_tls=True, **common),
        Controller(Handler(a.state, users, "tls"), port=a.tls, ssl_context=ctx,
                   auth_require_tls=False, **common),
        Controller(Handler(a.state, users, "plain-only"), port=a.plain_only,
                   auth_require_tls=False, auth_exclude_mechanism=["LOGIN"], **common),
    ]
    for c in controllers:
        c.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.05):
        pass
    # Nothing to flush: every message is on disk when its 250 went out.
    os._exit(0)


if __name__ == "__main__":
    main()
