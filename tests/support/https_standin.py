#!/usr/bin/env python3
"""A stand-in of the agent CLIs' own HTTPS services for tests, as an HTTPS proxy: a CLI started
with HTTPS_PROXY pointing here and NODE_EXTRA_CA_CERTS naming the test CA reaches only this.

Usage: https_standin.py --dir PATH --port-file PATH [--log PATH] [--host NAME]...
                        [--forward HOST=URL]...

At start it makes a throw-away certificate authority and one server certificate for the hosts
it stands in for (openssl, in --dir: "ca.pem" is what NODE_EXTRA_CA_CERTS names, and what
Codex's CODEX_CA_CERTIFICATE names), listens on 127.0.0.1 at a port the system picks and
writes that port to --port-file once it listens. A CONNECT to one of the hosts (default: the
Anthropic service's) on port 443 is answered in TLS: every request gets 200 and "{}", except
on a host given with --forward, whose requests go on to the plain HTTP address URL on this
machine (the model's stand-in: a CLI that cannot be pointed at another address reaches its
service's own host). Any other host, and every plain HTTP request, is refused with 403, so
nothing leaves the machine. Each request is one JSON line in --log.
"""
import argparse
import http.server
import json
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model_standin import Log  # noqa: E402  (one JSON line a record, as the model's stand-in writes)

DEFAULT_HOSTS = ["anthropic.com", "*.anthropic.com", "claude.ai", "*.claude.ai", "claude.com", "*.claude.com"]


def make_certificates(folder, hosts):
    os.makedirs(folder, exist_ok=True)
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, name) for name in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")

    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2",
        "-subj", "/CN=Kavrit test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + hosts[0].lstrip("*."))
    with open(ext, "w", encoding="utf-8") as out:
        out.write("subjectAltName=" + ",".join("DNS:" + h for h in hosts) + "\n")
        out.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
        "-days", "2", "-extfile", ext)
    return cert, key


def covered(host, patterns):
    host = host.lower()
    for pattern in patterns:
        if pattern.startswith("*."):
            if host.endswith(pattern[1:]) and host.count(".") == pattern.count("."):
                return True
        elif host == pattern:
            return True
    return False


class Inner(http.server.BaseHTTPRequestHandler):
    """The requests inside one CONNECT tunnel: 200 and "{}" for each."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.server_log.write(kind="request", host=self.tunnel_host, method=self.command, path=self.path)
        if self.forward_to:
            self.relay(body)
            return
        body = b"{}"
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def relay(self, body):
        """The request as it came, to the address on this machine; its answer back as it streams."""
        upstream = urllib.parse.urlsplit(self.forward_to)
        headers = "".join("%s: %s\r\n" % (name, value) for name, value in self.headers.items()
                          if name.lower() not in ("host", "connection", "content-length", "upgrade"))
        head = "%s %s HTTP/1.1\r\nHost: %s\r\n%sContent-Length: %d\r\nConnection: close\r\n\r\n" % (
            self.command, self.path, upstream.netloc, headers, len(body))
        try:
            with socket.create_connection((upstream.hostname, upstream.port or 80), timeout=600) as out:
                out.sendall(head.encode("latin-1") + body)
                while True:
                    piece = out.recv(65536)
                    if not piece:
                        break
                    self.wfile.write(piece)
                    self.wfile.flush()
        except OSError as error:
            self.server_log.write(kind="relay-failed", host=self.tunnel_host, error=str(error))
        self.close_connection = True

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = answer


class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def refuse(self):
        self.server.log.write(kind="refused", method=self.command, target=self.path)
        self.send_response(403)
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = refuse

    def do_CONNECT(self):
        host, _, port = self.path.rpartition(":")
        if port != "443" or not covered(host, self.server.hosts):
            self.refuse()
            return
        self.server.log.write(kind="connect", host=host)
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        try:
            tls = self.server.context.wrap_socket(self.connection, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.server.log.write(kind="tls-failed", host=host, error=str(error))
            self.close_connection = True
            return

        handler = type("Tunnel", (Inner,), {"server_log": self.server.log, "tunnel_host": host,
                                            "forward_to": self.server.forward.get(host.lower())})
        try:
            handler(tls, self.client_address, self.server)
        except (ssl.SSLError, OSError):
            pass
        finally:
            try:
                tls.close()
            except OSError:
                pass
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log")
    parser.add_argument("--host", action="append")
    parser.add_argument("--forward", action="append", default=[], metavar="HOST=URL")
    options = parser.parse_args()
    forward = dict(entry.lower().split("=", 1) for entry in options.forward)
    hosts = (options.host or DEFAULT_HOSTS) + [host for host in forward if not covered(host, options.host or DEFAULT_HOSTS)]
    cert, key = make_certificates(options.dir, hosts)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(("127.0.0.1", 0), Proxy)
    server.hosts = hosts
    server.forward = forward
    server.context = context
    server.log = Log(options.log)
    temporary = options.port_file + ".part"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(str(server.server_address[1]))
    os.replace(temporary, options.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
