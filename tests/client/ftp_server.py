#!/usr/bin/python3
"""pyftpdlib for the client tests: anonymous read access to DIR on HOST:PORT,
every command and reply logged to LOGFILE (one line each).

usage: ftp_server.py HOST PORT DIR LOGFILE [--refuse-data]

--refuse-data points every active data connection at a port where nothing
listens, so the server's connect back to the client is refused.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

host, port, root, logfile = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
refuse_data = "--refuse-data" in sys.argv[5:]

log = logging.getLogger("pyftpdlib")
handler = logging.FileHandler(logfile)
handler.setFormatter(logging.Formatter("%(message)s"))
log.addHandler(handler)
log.setLevel(logging.DEBUG)
log.propagate = False


class Handler(FTPHandler):
    def ftp_PASS(self, line):
        # pyftpdlib masks passwords in its log; the tests check the real one.
        self.logline("PASSWORD %r" % line)
        return super().ftp_PASS(line)

    def _make_eport(self, ip, port):
        if refuse_data:
            self.permit_privileged_ports = True
            port = 9  # nothing listens there on loopback
        return super()._make_eport(ip, port)


authorizer = DummyAuthorizer()
authorizer.add_anonymous(root, perm="elr")
Handler.authorizer = authorizer
server = FTPServer((host, port), Handler)
server.serve_forever()
