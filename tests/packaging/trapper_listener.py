#!/usr/bin/env python3
"""A Zabbix trapper on loopback for the packages' test: takes zabbix_sender's
"sender data" requests, answers each as a server that processed every value,
and appends each value as one JSON line to OUT. Prints its port on stdout.

    trapper_listener.py OUT
"""
import json
import socket
import struct
import sys
import zlib

FLAG_COMPRESSED = 0x02
FLAG_LARGE = 0x04


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError("peer closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def read_request(conn):
    head = read_exact(conn, 5)
    if head[:4] != b"ZBXD":
        raise ValueError("not a Zabbix header: %r" % head)
    flags = head[4]
    if flags & FLAG_LARGE:
        size, raw_size = struct.unpack("<QQ", read_exact(conn, 16))
    else:
        size, raw_size = struct.unpack("<II", read_exact(conn, 8))
    body = read_exact(conn, size)
    if flags & FLAG_COMPRESSED:
        body = zlib.decompress(body)
        if len(body) != raw_size:
            raise ValueError("uncompressed %d bytes, header says %d" % (len(body), raw_size))
    return json.loads(body.decode("utf-8"))


def answer(conn, count):
    info = "processed: %d; failed: 0; total: %d; seconds spent: 0.000100" % (count, count)
    body = json.dumps({"response": "success", "info": info}).encode()
    conn.sendall(b"ZBXD\x01" + struct.pack("<II", len(body), 0) + body)


def main():
    out_path = sys.argv[1]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        with conn:
            conn.settimeout(30)
            try:
                request = read_request(conn)
                values = request.get("data", [])
                with open(out_path, "a", encoding="utf-8") as out:
                    for value in values:
                        out.write(json.dumps(value, ensure_ascii=False) + "\n")
                answer(conn, len(values))
            except (OSError, ValueError, EOFError) as error:
                print("trapper_listener: %s" % error, file=sys.stderr, flush=True)


if __name__ == "__main__":
    main()
