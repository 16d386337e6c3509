#!/usr/bin/env python3
"""Faulty and hostile radio answers for the tests, on 127.0.0.1.

    hostile-radio.py PORT MEDIA_DIR ICECAST_PORT

Each path answers one way (see answer()); audio is MEDIA_DIR/song1.mp3
looped and sent at about 128 kbit/s after a first burst of 64 KB, as radio
servers do; /chain.ogg is the three Ogg songs chained, looped.
"""
import os
import socketserver
import sys
import time

port, media, icecast_port = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
song = open(media + "/song1.mp3", "rb").read()
chain = b"".join(open("%s/song%d.ogg" % (media, n), "rb").read() for n in (1, 2, 3))
RATE = 16000  # bytes a second


def audio(total=None, burst=65536, stall_after=None, stall=0.0, source=None):
    """Yields blocks of the looped song, paced after the burst."""
    source = source or song
    sent, position, stalled = 0, 0, False
    while total is None or sent < total:
        size = burst if sent == 0 else RATE // 4
        if total is not None:
            size = min(size, total - sent)
        block = bytearray()
        while len(block) < size:
            take = source[position:position + size - len(block)]
            block += take
            position = (position + len(take)) % len(source)
        if sent > 0:
            time.sleep(0.25)
        if stall_after is not None and not stalled and sent >= stall_after:
            time.sleep(stall)
            stalled = True
        sent += len(block)
        yield bytes(block)


def with_metadata(blocks, interval, titles):
    """Puts an ICY metadata block after every `interval` bytes of audio."""
    pending, n = b"", 0
    for block in blocks:
        pending += block
        while len(pending) >= interval:
            meta = titles[n % len(titles)]
            n += 1
            meta += b"\0" * (-len(meta) % 16)
            yield pending[:interval] + bytes([len(meta) // 16]) + meta
            pending = pending[interval:]


def icy_head(extra=b""):
    return (b"ICY 200 OK\r\nicy-name:Hostile FM\r\nicy-br:128\r\nicy-metaint:8192\r\n"
            b"content-type:audio/mpeg\r\n" + extra + b"\r\n")


HTTP_AUDIO = b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"
TITLES = [b"StreamTitle='Caf\xe9 del Mar';", b"StreamTitle='A;B';StreamUrl='http://x/';",
          b"StreamTitle='Plain Title';"]


def answer(path):
    """(head, body blocks) for a request path."""
    if path == "/noicy.mp3":
        return HTTP_AUDIO, audio()
    if path == "/icy.mp3":
        return icy_head(), with_metadata(audio(), 8192, TITLES[:1])
    if path == "/titles.mp3":
        return icy_head(), with_metadata(audio(), 8192, TITLES)
    if path == "/bigheader.mp3":
        return b"HTTP/1.0 200 OK\r\nX-Big: " + b"a" * (1 << 20) + b"\r\n\r\n", audio()
    if path == "/bigmeta.mp3":
        big = b"StreamTitle='" + b"x" * 4060 + b"';"
        return icy_head().replace(b"metaint:8192", b"metaint:1024"), with_metadata(audio(), 1024, [big])
    if path == "/passwd.pls":
        return (b"HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n",
                [b"[playlist]\nFile1=file:///etc/passwd\nNumberOfEntries=1\n"])
    if path == "/station.pls":
        return (b"HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n",
                [b"[playlist]\nNumberOfEntries=1\nFile1=http://127.0.0.1:%d/radio.mp3\n" % icecast_port])
    if path == "/station.m3u":
        return (b"HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n",
                [b"#EXTM3U\n#EXTINF:-1,Test\nhttp://127.0.0.1:%d/radio.ogg\n" % icecast_port])
    if path == "/hls.m3u8":
        return (b"HTTP/1.0 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n\r\n",
                [b"#EXTM3U\n#EXT-X-TARGETDURATION:10\nhttp://127.0.0.1/seg1.ts\n"])
    if path == "/loop":
        return b"HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n", []
    if path == "/tofile":
        return b"HTTP/1.0 302 Found\r\nLocation: file:///etc/passwd\r\n\r\n", []
    if path == "/chain.ogg":  # a new logical stream, with its comments, every song
        return b"HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\n\r\n", audio(burst=16384, source=chain)
    if path == "/slow.mp3":  # no burst: a buffer fills at the rate of the music
        return icy_head(), with_metadata(audio(burst=RATE // 4), 8192, TITLES[2:])
    if path == "/stall.mp3":
        return HTTP_AUDIO, audio(stall_after=65536 + RATE, stall=3.0)
    if path == "/drop.mp3":
        return HTTP_AUDIO, audio(total=65536 + RATE)
    if path == "/garbage.mp3":
        return HTTP_AUDIO, [os.urandom(96 * 1024)]
    if path == "/silent":
        time.sleep(30)
        return b"", []
    return b"HTTP/1.0 404 Not Found\r\n\r\n", []


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        request = b""
        while b"\r\n\r\n" not in request and len(request) < 65536:
            data = self.request.recv(4096)
            if not data:
                return
            request += data
        path = request.split(b" ")[1].decode("latin-1") if b" " in request else "/"
        print("GET", path, flush=True)
        head, body = answer(path)
        try:
            self.request.sendall(head)
            for block in body:
                self.request.sendall(block)
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


Server(("127.0.0.1", port), Handler).serve_forever()
