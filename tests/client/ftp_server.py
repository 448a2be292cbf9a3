#!/usr/bin/python3
"""pyftpdlib for the client's check against an independent FTP server:
anonymous read access to DIR on HOST:PORT, every command and reply logged to
LOGFILE (one line each).

usage: ftp_server.py HOST PORT DIR LOGFILE
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

host, port, root, logfile = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

log = logging.getLogger("pyftpdlib")
handler = logging.FileHandler(logfile)
handler.setFormatter(logging.Formatter("%(message)s"))
log.addHandler(handler)
log.setLevel(logging.DEBUG)
log.propagate = False


class Handler(FTPHandler):
    def ftp_PASS(self, line):
        # pyftpdlib masks passwords in its log; the test checks the real one.
        self.logline("PASSWORD %r" % line)
        return super().ftp_PASS(line)


authorizer = DummyAuthorizer()
authorizer.add_anonymous(root, perm="elr")
Handler.authorizer = authorizer
server = FTPServer((host, port), Handler)
server.serve_forever()
