#!/usr/bin/env python3
"""A TLS front for the tests' scriptable HTTP server: every connection that
arrives on one of its loopback ports is decrypted with that port's certificate
and passed on to the plain server at --backend. The server's
orderly close becomes the TLS close_notify; a reset becomes a bare close.

  tls_front.py --backend PORT --ports-file F --stop-file S --log L NAME=CERT.pem[,abrupt|,askcert|,thenOTHER] ...

Each CERT.pem holds the key, the certificate and its issuer. With ",abrupt"
the server's orderly close is passed on as a bare end of the connection,
without close_notify. With ",askcert" the handshake asks the client for a
certificate from the CA beside CERT.pem, and goes on without one. With
",thenOTHER" only the first connection gets CERT.pem, every later one the
certificate OTHER.pem beside it. Each connection accepted adds a line "NAME"
to L. When all ports listen, "NAME PORT" lines are written to
F (whole, by a rename). The front ends when S exists, when its parent ends,
or after --lifetime seconds.
"""
import argparse
import itertools
import os
import socket
import ssl
import sys
import threading
import time

POLL_SECONDS = 0.05
HANDSHAKE_SECONDS = 10
IO_SECONDS = 60
CLOSE_NOTIFY_SECONDS = 2
PIECE = 64 * 1024


def read_request(tls):
    """The request header from the client (a GET has no body); None when the
    client ends first."""
    request = b""
    while b"\r\n\r\n" not in request:
        data = tls.recv(PIECE)
        if not data:
            return None
        request += data
    return request


def serve(raw, context, backend_port, abrupt):
    # One thread per connection and one use of the TLS object at a time: the
    # request goes to the server, then its answer comes back.
    try:
        raw.settimeout(HANDSHAKE_SECONDS)
        tls = context.wrap_socket(raw, server_side=True)
    except (OSError, ssl.SSLError):
        raw.close()  # a client that refused our certificate ends here
        return
    tls.settimeout(IO_SECONDS)
    backend = None
    orderly = False
    try:
        request = read_request(tls)
        if request is not None:
            backend = socket.create_connection(("127.0.0.1", backend_port), timeout=IO_SECONDS)
            backend.sendall(request)
            while True:
                data = backend.recv(PIECE)
                if not data:
                    orderly = True
                    break
                tls.sendall(data)
    except (OSError, ssl.SSLError):
        pass
    if backend is not None:
        backend.close()
    if orderly and not abrupt:
        try:
            tls.settimeout(CLOSE_NOTIFY_SECONDS)
            tls.unwrap()  # sends close_notify
        except (OSError, ssl.SSLError, ValueError):
            pass
    try:
        # The bare end of the TCP connection, without any TLS record.
        socket.socket.shutdown(tls, socket.SHUT_RDWR)
    except OSError:
        pass
    tls.close()


LOG_LOCK = threading.Lock()


def log_connection(log, name):
    with LOG_LOCK, open(log, "a") as f:
        f.write(name + "\n")


def accept_loop(listener, name, contexts, backend_port, abrupt, log):
    # The first context serves the first connection, the last every later one.
    for served in itertools.count():
        try:
            raw, _ = listener.accept()
        except OSError:
            return
        log_connection(log, name)
        context = contexts[min(served, len(contexts) - 1)]
        threading.Thread(target=serve, args=(raw, context, backend_port, abrupt), daemon=True).start()


def server_context(pem, mode):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(pem)
    if mode == "askcert":
        context.verify_mode = ssl.CERT_OPTIONAL
        context.load_verify_locations(os.path.join(os.path.dirname(pem), "ca.pem"))
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--backend", type=int, required=True)
    parser.add_argument("--ports-file", required=True)
    parser.add_argument("--stop-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=300)
    parser.add_argument("listeners", nargs="+")
    args = parser.parse_args()

    lines = []
    for spec in args.listeners:
        name, value = spec.split("=", 1)
        pem, _, mode = value.partition(",")
        abrupt = mode == "abrupt"
        contexts = [server_context(pem, mode)]
        if mode.startswith("then"):
            later = os.path.join(os.path.dirname(pem), mode[len("then"):] + ".pem")
            contexts.append(server_context(later, ""))
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        lines.append("%s %d\n" % (name, listener.getsockname()[1]))
        threading.Thread(target=accept_loop, args=(listener, name, contexts, args.backend, abrupt, args.log),
                         daemon=True).start()

    temp = args.ports_file + ".tmp"
    with open(temp, "w") as f:
        f.writelines(lines)
    os.replace(temp, args.ports_file)

    parent = os.getppid()
    deadline = time.monotonic() + args.lifetime
    while time.monotonic() < deadline:
        if os.path.exists(args.stop_file) or os.getppid() != parent:
            break
        time.sleep(POLL_SECONDS)
    for name in (args.stop_file, args.ports_file, args.log):
        try:
            os.remove(name)
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
