# SPDX-License-Identifier: GPL-2.0-or-later
"""canvas-render --replay with files someone could send: every hostile one ends with one line on standard error
naming the file and the fault, status 1 or 2, no signal and little memory; a recording cut short replays the
keys it kept; a picture is read once, so that it replays from a FIFO or standard input. Prints each case's
status and peak memory.

Usage: replay_inputs_test.py CANVAS_RENDER PICTURE   (PICTURE: a picture saved with its recipe in a tEXt chunk)
"""
import os
import resource
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

render, picture = sys.argv[1:3]
failures = []
HEADER = '{"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":786519}\n'
# Far above what any of these needs (about 30 MB without sanitizers), far below what an unbounded read takes.
MOST_MEMORY_KB = 256 * 1024
# A sanitizer's own bookkeeping (shadow memory, freed blocks held in quarantine) grows with what a run
# allocates: the tighter bounds below hold for the program as shipped, and are not checked under one.
SANITIZED = bool(os.environ.get("CANVAS_SANITIZED"))


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def compressed(text, times=1):
    """`text` repeated `times` times, compressed without holding it whole (the memory of this process is counted
    in its children's peak until they start the program)."""
    z = zlib.compressobj(9)
    return b"".join(z.compress(text) for _ in range(times)) + z.flush()


def with_recipe(kind, recipe):
    """The saved picture with its recipe chunk replaced by one of `kind` holding `recipe`."""
    data = open(picture, "rb").read()
    out, pos = data[:8], 8
    while pos < len(data):
        length, name = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if name == b"tEXt":
            if kind == b"zTXt":
                body = b"canvas-recipe\0\0" + compressed(recipe)
            elif kind == b"iTXt":
                body = b"canvas-recipe\0\0\0\0\0" + recipe
            else:
                body = b"canvas-recipe\0" + recipe
            name = kind
        out += chunk(name, body)
        pos += 12 + length
    return out


def chunks_of(data):
    """The picture's chunks as (type, body) pairs."""
    out, pos = [], 8
    while pos < len(data):
        length, name = struct.unpack(">I4s", data[pos:pos + 8])
        out.append((name, data[pos + 8:pos + 8 + length]))
        pos += 12 + length
    return out


def picture_of(chunks):
    return open(picture, "rb").read()[:8] + b"".join(chunk(name, body) for name, body in chunks)


def run(args, stdin=subprocess.DEVNULL):
    """Status (negative: the signal), standard error and peak memory in KB of one canvas-render run."""
    process = subprocess.Popen([render, *args], stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    timer = threading.Timer(30, process.kill)
    timer.start()
    stderr = process.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(process.pid, 0)
    timer.cancel()
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, stderr, usage.ru_maxrss


def expect(name, args, statuses, says, stdin=subprocess.DEVNULL, lines=1, ours=True, most_kb=MOST_MEMORY_KB):
    status, stderr, kb = run(args, stdin)
    print(f"{name:36} status {status:2}  {kb / 1024:6.1f} MB  {stderr.strip()[:100]!r}")
    problems = []
    if status not in statuses:
        problems.append(f"status {status}")
    if len(stderr.splitlines()) != lines or (ours and not all(line.startswith("canvas-render: ")
                                                               for line in stderr.splitlines())):
        problems.append(f"{len(stderr.splitlines())} lines of messages")
    if any(word not in stderr for word in says):
        problems.append(f"message without {says}")
    if len(stderr) > 300:
        problems.append("a long message")
    if kb > most_kb and not (SANITIZED and most_kb < MOST_MEMORY_KB):
        problems.append(f"peak memory {kb} KB")
    if problems:
        failures.append(f"{name}: {', '.join(problems)}: {stderr[:300]!r}")


with tempfile.TemporaryDirectory(prefix="replay-inputs-") as work:
    def file(name, data):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        return path

    refused = (1, 2)
    nested = '{"at":0,"key":' + "[" * 100000 + "]" * 100000 + "}\n"
    path = file("nested.jsonl", HEADER + nested)
    expect("key nested 100000 deep", ["--replay", path], refused, [path, "line 2"])
    path = file("nested.png", with_recipe(b"zTXt", (HEADER + nested).encode()))
    expect("the same in a picture (zTXt)", ["--replay", path], refused, [path, "line 2"])
    path = file("nested-short.jsonl", HEADER + '{"at":0,"key":[[[[1]]]]}\n')
    expect("key nested 4 deep", ["--replay", path], refused, [path, "line 2", '"key"'])
    path = file("long-key.jsonl", HEADER + '{"at":0,"key":"' + "\\u001b[2J" * 300 + '"}\n')
    expect("unknown key of 3000 bytes", ["--replay", path], refused, [path, "line 2", "unknown key"])
    for field in ('"format":1', '"format":null', '"format":["canvas-recipe"]'):
        path = file("format.jsonl", "{" + field + ',"version":1,"program":"tonecanvas","ticks":5}\n')
        expect(f"header {field}", ["--replay", path], refused, [path, "line 1"])
    for line, says in (('{"at":"1","key":"a"}', '"at"'), ('{"at":1,"key":5}', '"key"'),
                       ('{"at":1,"char":"a","scan":30}', '"char"'), ('{"steps":true}', '"steps"'),
                       ('{"at":1,"at":2,"key":"a"}', '"at"'), ('{"at":1073741825,"key":"a"}', '"at"'),
                       ('{"steps":2147483647}', '"steps"'), ('{"at":99999999999999999999,"key":"a"}', '"at"')):
        path = file("line.jsonl", HEADER + line + "\n")
        expect(f"key line {line[:30]}", ["--replay", path], refused, [path, "line 2", says])

    for kind in (b"tEXt", b"zTXt", b"iTXt"):
        data = open(picture, "rb").read()[:33] + struct.pack(">I", 0x7FFFFFFF) + kind + b"canvas-recipe\0x"
        path = file(f"huge-{kind.decode()}.png", data[:56])
        expect(f"56-byte PNG, {kind.decode()} of 2 GB", ["--replay", path], refused, [path])
    path = file("bomb.png", with_recipe(b"zTXt", b""))
    data = open(path, "rb").read().replace(chunk(b"zTXt", b"canvas-recipe\0\0" + compressed(b"")),
                                           chunk(b"zTXt", b"canvas-recipe\0\0" + compressed(b" " * (1 << 20), 200)))
    path = file("bomb.png", data)
    expect("PNG, zTXt inflating to 200 MB", ["--replay", path], refused, [path])
    expect("/dev/zero", ["--replay", "/dev/zero"], refused, ["/dev/zero", "32 MB"])
    path = os.path.join(work, "large.jsonl")
    with open(path, "wb") as f:
        f.truncate(1 << 30)
    expect("a file of 1 GB", ["--replay", path], refused, [path, "32 MB"])
    expect("a directory", ["--replay", work], refused, [work, "directory"])
    missing = os.path.join(work, "missing.jsonl")
    expect("a missing file", ["--replay", missing], refused, [missing, "No such file"])

    # Replays.
    path = file("itxt.png", with_recipe(b"iTXt", (HEADER + '{"at":0,"key":"a"}\n{"steps":3}\n').encode()))
    expect("picture with an iTXt recipe", ["--replay", path], (0,), [], lines=0)
    keys = "".join(f'{{"at":{n},"key":"x"}}\n' for n in range(160))
    path = file("torn.jsonl", HEADER + '{"at":0,"key":"a"}\n' + keys + '{"at":9')
    expect("recording cut in its last line", ["--replay", path], (0,), [path, "line 163", "cut short"])
    path = file("torn-middle.jsonl", HEADER + '{"at":0,"key":"a"}\n{"at":9\n' + keys)
    expect("a torn line in the middle", ["--replay", path], refused, [path, "line 3"])
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)

    def feed():
        with open(fifo, "wb") as f:
            f.write(open(picture, "rb").read())

    feeder = threading.Thread(target=feed)
    feeder.start()
    expect("picture through a FIFO", ["--replay", fifo], (0,), [], lines=0)
    feeder.join(timeout=1)
    reading, writing = os.pipe()
    os.write(writing, open(picture, "rb").read())  # fits in the pipe's buffer
    os.close(writing)
    expect("picture piped to standard input", ["--replay", "/dev/stdin"], (0,), [], stdin=reading, lines=0)
    os.close(reading)

    # Text chunks: only the recipe is inflated and kept, wherever it is; two recipes or a damaged one are
    # refused. Where the picture is legal it replays to the very picture the original gives.
    original = chunks_of(open(picture, "rb").read())
    recipe_chunk = next(c for c in original if c[0] == b"tEXt")
    others = [c for c in original if c[0] != b"tEXt"]
    idat = next(i for i, c in enumerate(others) if c[0] == b"IDAT")
    spaces = compressed(b" " * (1 << 20), 31)
    comments = [(b"zTXt", b"comment%d\0\0" % n + spaces) for n in range(60)]
    path = file("comments.png", picture_of(others[:idat] + [recipe_chunk] + comments + others[idat:]))
    expect("60 zTXt comments of 31 MB", ["--replay", path], (0,), [], lines=0, most_kb=100 * 1024)
    # The most a replay reads: a picture at the file limit, beside a recipe that inflates to the chunk limit.
    # Made by a child process, so that this one stays small (see compressed()).
    path = os.path.join(work, "largest.png")
    if os.fork() == 0:
        z = zlib.compressobj(9)
        fat = b"canvas-recipe\0\0" + z.compress(HEADER.encode()) + b"".join(
            z.compress(b'{"at":%d,"key":"a"}\n' % (n // 4)) for n in range(1400000)) + z.flush()
        padding = b"padding\0" + b"p" * ((32 << 20) - 200 - len(fat) - len(picture_of(original)))
        with open(path, "wb") as f:
            f.write(picture_of(others[:idat] + [(b"zTXt", fat), (b"tEXt", padding)] + others[idat:]))
        os._exit(0)
    os.wait()
    expect("32 MB picture, recipe inflating to 32 MB", ["--replay", path, "--steps", "1"], (0,), [], lines=0,
           most_kb=100 * 1024)
    expected = os.path.join(work, "expected.png")
    expect("the picture itself", ["--replay", picture, "--png", expected], (0,), [], lines=0)
    moved = (b"zTXt", b"canvas-recipe\0\0" + compressed(recipe_chunk[1][len(b"canvas-recipe\0"):]))
    for name, chunks in (("recipe in a zTXt after IDAT", others[:-1] + [moved, others[-1]]),
                         ("recipe and 70 one-byte comments", others[:idat] + [recipe_chunk] +
                          [(b"tEXt", b"Comment\0%c" % (65 + n % 26)) for n in range(70)] + others[idat:])):
        path = file("legal.png", picture_of(chunks))
        out = os.path.join(work, "out.png")
        expect(name, ["--replay", path, "--png", out], (0,), [], lines=0)
        if not os.path.exists(out) or open(out, "rb").read() != open(expected, "rb").read():
            failures.append(f"{name}: not the picture the original replays to")
    for name, chunks in (("two recipes before IDAT", others[:idat] + [recipe_chunk, moved] + others[idat:]),
                         ("recipes before and after IDAT", others[:idat] + [recipe_chunk] + others[idat:-1] +
                          [moved, others[-1]])):
        path = file("two.png", picture_of(chunks))
        expect(name, ["--replay", path], refused, [path, "two canvas-recipe chunks", "tEXt", "zTXt"])
    for kind, body in ((b"tEXt", recipe_chunk[1]), (b"zTXt", moved[1])):
        data = picture_of(others[:idat] + [(kind, body)] + others[idat:])
        at = data.index(kind + body) + 4 + len(body)
        path = file("bad-crc.png", data[:at] + bytes([data[at] ^ 1]) + data[at + 1:])
        expect(f"{kind.decode()} recipe with a bad CRC", ["--replay", path], refused, [path, "damaged", "CRC"])

    # The command line: one status for every fault.
    recipe = file("recipe.jsonl", HEADER + '{"at":0,"key":"a"}\n')
    expect("--replay with --ticks", ["--replay", recipe, "--ticks", "5"], (2,), ["--ticks"], lines=2, ours=False)
    expect("--replay with --keys", ["--replay", recipe, "--keys", "a@1"], (2,), ["--keys"], lines=2, ours=False)
    expect("--keys beyond the last step", ["tonecanvas", "--keys", "a@1073741825"], (2,), ["--keys"])

for failure in failures:
    print("FAIL", failure)
sys.exit(1 if failures else 0)
