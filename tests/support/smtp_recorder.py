#!/usr/bin/python3
"""A loopback SMTP server for the tests: AUTH LOGIN, STARTTLS when given a certificate, and a
JSON line per event (auth, message) in the output file. A message whose subject contains the
drop marker loses its connection the first time, as a server that goes away mid-transfer."""
import argparse
import json
import os
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

p = argparse.ArgumentParser()
p.add_argument("--port", type=int, required=True)
p.add_argument("--out", required=True)
p.add_argument("--user", required=True)
p.add_argument("--password", required=True)
p.add_argument("--cert")
p.add_argument("--key")
p.add_argument("--drop", default="")
p.add_argument("--maildir", help="also keep each message as a numbered .eml file here")
args = p.parse_args()

lock = threading.Lock()
dropped = set()


def record(event):
    with lock, open(args.out, "a", encoding="utf-8") as f:
        f.write(json.dumps(event) + "\n")
        f.flush()


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user
          and auth_data.password.decode() == args.password)
    record({"event": "auth", "mechanism": mechanism, "tls": session.ssl is not None, "ok": ok})
    return AuthResult(success=ok, handled=False)


class Handler:
    async def handle_DATA(self, server, session, envelope):
        content = envelope.original_content or envelope.content
        text = content.decode("latin-1")
        subject = ""
        for line in text.split("\r\n"):
            if line.lower().startswith("subject:"):
                subject = line
                break
        if args.drop and args.drop in subject and subject not in dropped:
            dropped.add(subject)
            record({"event": "dropped", "subject": subject})
            server.transport.close()
            return "421 going away"
        record({"event": "message", "from": envelope.mail_from, "to": list(envelope.rcpt_tos),
                "tls": session.ssl is not None, "auth": bool(session.authenticated),
                "data": text})
        if args.maildir:
            with lock:
                os.makedirs(args.maildir, exist_ok=True)
                n = len([f for f in os.listdir(args.maildir) if f.endswith(".eml")]) + 1
                with open(os.path.join(args.maildir, "%04d.eml" % n), "wb") as f:
                    f.write(("X-Envelope-To: %s\r\n" % ", ".join(envelope.rcpt_tos)).encode())
                    f.write(content)
        return "250 OK"


ctx = None
if args.cert:
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(args.cert, args.key)

controller = Controller(Handler(), hostname="127.0.0.1", port=args.port, tls_context=ctx,
                        authenticator=authenticator, auth_required=False,
                        auth_require_tls=False, server_hostname="localhost")
controller.start()
print("ready", flush=True)
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *a: stop.set())
signal.signal(signal.SIGINT, lambda *a: stop.set())
stop.wait()
controller.stop()
