#!/usr/bin/python3
# The FTP server behind filedockd: serves one folder on one port to one
# account. filedockd writes the settings as one JSON object on standard input
# (so the password never appears in an argument list, the environment or a
# file of ours), and waits for the line "ready" on standard output.
import json
import logging
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    try:
        settings = json.loads(sys.stdin.readline())
        root, port = str(settings["root"]), int(settings["port"])
        user, password = str(settings["user"]), str(settings["password"])
        first, last = (int(p) for p in settings["passivePorts"])
    except (ValueError, KeyError, TypeError):
        print("filedockd-server: unreadable settings", file=sys.stderr)
        return 1

    logging.basicConfig(stream=sys.stderr, level=logging.INFO,
                        format="%(asctime)s filedockd-server %(message)s")
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "filedockd ready."
    # Passive data connections only on these ports, which a firewall can open.
    handler.passive_ports = list(range(first, last + 1))
    try:
        server = FTPServer(("0.0.0.0", port), handler)
    except OSError as error:
        print("filedockd-server: cannot listen on port %d: %s" % (port, error), file=sys.stderr)
        return 1

    def on_terminate(*_):
        raise KeyboardInterrupt  # serve_forever closes every connection on it

    signal.signal(signal.SIGTERM, on_terminate)
    print("ready", flush=True)
    sys.stdout.close()
    server.serve_forever(handle_exit=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
