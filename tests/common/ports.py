"""Ports for ziro's debugger server in the tests.

A port chosen here stays bound by the test until the test ends, not listening and with
address reuse, which the server's own bind asks for too: the server can listen on it, and
no other program is given it by the system. A program that asks for the port by its
number can still take it first; the server is then started again on another port."""
import os
import socket

# Sockets that keep the ports chosen, for the life of the test.
_held = []

# Starts of a server on ports that others take first, before the test gives up.
STARTS = 5


def free_port():
    """A port of 127.0.0.1 that the system gives no other program while the test runs."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    _held.append(s)
    return s.getsockname()[1]


def listens(pid, port):
    """Whether the process listens on the TCP port of an IPv4 address."""
    # Rows of: number, local address (hex address:hex port), remote address, state (0A:
    # listening), ..., and the socket's inode in the tenth field.
    with open("/proc/net/tcp") as table:
        sockets = {"socket:[%s]" % f[9] for f in (row.split() for row in list(table)[1:])
                   if f[3] == "0A" and int(f[1].rsplit(":", 1)[1], 16) == port}
    fds = "/proc/%d/fd" % pid
    try:
        names = os.listdir(fds)
    except OSError:
        return False
    for name in names:
        try:
            if os.readlink(os.path.join(fds, name)) in sockets:
                return True
        except OSError:
            pass  # closed meanwhile
    return False


def on_free_port(start):
    """(server, port): the server that start(port) started on a free port, once it has
    announced itself. The server has announced() (false when it ended or failed first),
    pid and stop(). ziro announces a server whose bind failed too, then says why: one that
    does not listen lost its port to another program, and is started again on another."""
    for attempt in range(1, STARTS + 1):
        port = free_port()
        server = start(port)
        if not server.announced() or listens(server.pid, port) or attempt == STARTS:
            return server, port
        server.stop()
