#!/usr/bin/python3
"""Loopback SMTP submission server for the integration tests (aiosmtpd).

Two ports on one host: one that offers STARTTLS (and requires it before AUTH or mail) and one
with TLS from the first byte, both with the test authority's server certificate.

- AUTH PLAIN and LOGIN against the accounts of the Dovecot servers: one passwd-file per account
  in the accounts folder (ACCOUNTS_DIR/USER holding "USER:{PLAIN}secret"), read at every attempt
  so that accounts added while the server runs can log in. A wrong user or password gets
  "535 5.7.8". Mail is accepted only after a successful AUTH.
- A recipient whose local part starts with the reject prefix (default "reject") gets
  "550 5.7.1 <address>: Recipient address rejected".
- Every accepted message is written to the out folder as NAME.eml (the data as received,
  dot-unstuffed) and then NAME.json (the envelope). The JSON file appears last, by rename, so a
  reader that sees it also finds the complete message.
"""

import argparse
import asyncio
import itertools
import json
import logging
import os
import re
import signal
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

# The characters Dovecot allows in user names; never a path separator.
USER_NAME = re.compile(r"[A-Za-z0-9_@-][A-Za-z0-9._@-]*")


def read_password(accounts_dir, user):
    """The password of an account file "user:{PLAIN}secret", or None."""
    if not USER_NAME.fullmatch(user):
        return None
    try:
        with open(os.path.join(accounts_dir, user), encoding="utf-8") as f:
            line = f.readline().rstrip("\n")
    except OSError:
        return None
    name, _, rest = line.partition(":")
    secret = rest.split(":", 1)[0]
    if name != user or not secret.startswith("{PLAIN}"):
        return None
    return secret[len("{PLAIN}"):]


class Handler:
    def __init__(self, out_dir, reject_prefix):
        self.out_dir = out_dir
        self.reject_prefix = reject_prefix.lower()
        self.counter = itertools.count(1)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        local = address.rsplit("@", 1)[0].lower()
        if local.startswith(self.reject_prefix):
            return f"550 5.7.1 <{address}>: Recipient address rejected"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        name = f"{time.time_ns()}-{next(self.counter):05d}"
        data = envelope.original_content or b""
        login = session.auth_data.login if isinstance(session.auth_data, LoginPassword) else None
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "mail_options": list(envelope.mail_options),
            "rcpt_options": list(envelope.rcpt_options),
            "auth_user": login.decode("utf-8", "replace") if login is not None else None,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "port": server.transport.get_extra_info("sockname")[1],
            "peer": session.peer[0] if session.peer else None,
            "size": len(data),
            "eml": name + ".eml",
        }
        with open(os.path.join(self.out_dir, name + ".eml"), "wb") as f:
            f.write(data)
        tmp = os.path.join(self.out_dir, "." + name + ".json.tmp")
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(record, f, indent=1)
        os.rename(tmp, os.path.join(self.out_dir, name + ".json"))
        return "250 2.0.0 OK queued as " + name


class Authenticator:
    def __init__(self, accounts_dir):
        self.accounts_dir = accounts_dir

    def __call__(self, server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        try:
            user = auth_data.login.decode("utf-8")
            password = auth_data.password.decode("utf-8")
        except UnicodeDecodeError:
            return AuthResult(success=False, handled=False)
        expected = read_password(self.accounts_dir, user)
        ok = expected is not None and expected == password
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)


class SubmissionSMTP(SMTP):
    # The usual prompts of submission servers, in place of aiosmtpd's own texts.
    AuthLoginUsernameChallenge = "Username:"
    AuthLoginPasswordChallenge = "Password:"


class ImplicitTlsSMTP(SubmissionSMTP):
    """On the implicit-TLS port the whole connection is encrypted, which aiosmtpd only knows
    after STARTTLS; so the "AUTH needs TLS" rule is lifted here (after construction, where
    aiosmtpd warns about it)."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._auth_require_tls = False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--starttls-port", type=int, required=True)
    parser.add_argument("--tls-port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--accounts-dir", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--reject-prefix", default="reject")
    args = parser.parse_args()
    # aiosmtpd warns about its own deprecated attributes on every AUTH; keep real errors only.
    logging.getLogger("mail.log").setLevel(logging.ERROR)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)

    handler = Handler(args.out_dir, args.reject_prefix)
    authenticator = Authenticator(args.accounts_dir)
    common = dict(hostname="localhost", authenticator=authenticator, auth_required=True,
                  auth_require_tls=True, enable_SMTPUTF8=True)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    starttls = loop.run_until_complete(loop.create_server(
        lambda: SubmissionSMTP(handler, tls_context=context, require_starttls=True, loop=loop,
                               **common),
        host=args.host, port=args.starttls_port))
    implicit = loop.run_until_complete(loop.create_server(
        lambda: ImplicitTlsSMTP(handler, loop=loop, **common),
        host=args.host, port=args.tls_port, ssl=context))

    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    print(f"smtp_server: listening on {args.host} ports {args.starttls_port} (STARTTLS) and "
          f"{args.tls_port} (TLS)", flush=True)
    loop.run_until_complete(stop.wait())
    for server in (starttls, implicit):
        server.close()
        loop.run_until_complete(server.wait_closed())
    loop.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
