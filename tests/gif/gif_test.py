#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""canvas-render --gif, read back two ways: its blocks walked here (colour table, looping, frame times, the
stored rectangles) and its frames decoded by FFmpeg, each frame whole as a viewer shows it, against the --png
of the same step or picture, pixel for pixel.

tonecanvas: a run stopped at step s shows, at every frame time, either what the longer run shows at that
time or, once step s is done, exactly the --png of step s; and the longer run has frames that are exactly
such a step's picture. linecanvas: frame k is exactly the --png of picture k. Two runs give the same bytes.
Usage: gif_test.py CANVAS_RENDER    (exit 77: skipped when ffmpeg is missing)
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from indexed_png import read_indexed_png  # noqa: E402

RENDER = sys.argv[1]
PALETTE = [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
    (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
    (255, 85, 255), (255, 255, 85), (255, 255, 255),
]
RGB = [bytes(c) for c in PALETTE]


class Failure(Exception):
    pass


def render(*args, check=True):
    return subprocess.run([RENDER, *args], capture_output=True, check=check)


def png_indices(path):
    """The colour indices of canvas-render's 640x480 indexed PNG, row by row."""
    return read_indexed_png(path)[1]


def png_digest(path, scale):
    """The digest of the PNG's picture as scale x scale RGB squares, as a decoded GIF frame would be."""
    digest = hashlib.sha1()
    for row in png_indices(path):
        line = b"".join(RGB[i] * scale for i in row)
        for _ in range(scale):
            digest.update(line)
    return digest.hexdigest()


def walk(path):
    """The GIF's blocks: screen size, colour table, loop count, and each frame's (delay, disposal, rectangle)."""
    data = open(path, "rb").read()
    if data[:6] != b"GIF89a":
        raise Failure(f"{path}: not GIF89a")
    width, height, flags = struct.unpack("<HHB", data[6:11])
    if not flags & 0x80:
        raise Failure("no global colour table")
    size = 2 << (flags & 7)
    table = [tuple(data[13 + 3 * i:16 + 3 * i]) for i in range(size)]
    pos, loop, frames, control = 13 + 3 * size, None, [], None

    def sub_blocks(at):
        chunks = []
        while data[at]:
            chunks.append(data[at + 1:at + 1 + data[at]])
            at += 1 + data[at]
        return chunks, at + 1

    while data[pos] != 0x3B:
        if data[pos] == 0x21:
            label = data[pos + 1]
            chunks, pos = sub_blocks(pos + 2)
            if label == 0xFF and chunks[0] == b"NETSCAPE2.0":
                loop = struct.unpack("<H", chunks[1][1:3])[0]
            elif label == 0xF9:
                control = ((chunks[0][0] >> 2) & 7, struct.unpack("<H", chunks[0][1:3])[0], chunks[0][0] & 1)
        elif data[pos] == 0x2C:
            left, top, w, h, image_flags = struct.unpack("<HHHHB", data[pos + 1:pos + 10])
            if image_flags & 0x80:
                raise Failure("a frame with a colour table of its own")
            if control is None:
                raise Failure("a frame without its time")
            disposal, delay, transparent = control
            frames.append({"delay": delay, "disposal": disposal, "transparent": transparent,
                           "rect": (left, top, w, h)})
            control = None
            _, pos = sub_blocks(pos + 11)
        else:
            raise Failure(f"unknown block {data[pos]:#x} at {pos}")
    if pos != len(data) - 1:
        raise Failure("bytes after the trailer")
    return {"size": (width, height), "table": table, "loop": loop, "frames": frames}


def frame_digests(path, width, height):
    """Each frame decoded whole (every earlier frame under it), as RGB, by its digest."""
    ffmpeg = subprocess.Popen(["ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-f", "rawvideo",
                               "-pix_fmt", "rgb24", "-"], stdout=subprocess.PIPE)
    digests, size = [], width * height * 3
    while True:
        frame = ffmpeg.stdout.read(size)
        if not frame:
            break
        if len(frame) != size:
            raise Failure("a frame cut short")
        digests.append(hashlib.sha1(frame).hexdigest())
    if ffmpeg.wait() != 0:
        raise Failure(f"ffmpeg could not decode {path}")
    return digests


def read_gif(path, scale):
    """The GIF checked for what every --gif has, and its frames as digests, one per frame."""
    info = walk(path)
    if info["size"] != (640 * scale, 480 * scale):
        raise Failure(f"{info['size']} at scale {scale}")
    if info["table"] != PALETTE:
        raise Failure("the colour table is not the 16 colours")
    if info["loop"] != 0:
        raise Failure(f"loop count {info['loop']}, not for ever")
    frames = info["frames"]
    if any(f["disposal"] != 1 or f["delay"] < 2 for f in frames):
        raise Failure("a frame that is not kept under the next, or lasts under 2 hundredths")
    if frames[0]["transparent"]:
        raise Failure("the first frame lets something show through")
    if frames[0]["rect"] != (0, 0, 640 * scale, 480 * scale):
        raise Failure("the first frame is not the whole screen")
    digests = frame_digests(path, *info["size"])
    if len(digests) != len(frames):
        raise Failure(f"ffmpeg decoded {len(digests)} frames, the file holds {len(frames)}")
    return frames, digests


def timeline(frames, digests, fps):
    """The picture at each frame time k/fps, from the frames' times in hundredths."""
    out, start = [], 0
    for frame, digest in zip(frames, digests):
        end = start + frame["delay"]
        while (200 * len(out) + fps) // (2 * fps) < end:
            out.append(digest)
        start = end
    return out


def check_tonecanvas(work):
    fps = 50
    common = ["tonecanvas", "--ticks", "786520", "--fps", str(fps), "--scale", "1"]
    long_gif, wav = os.path.join(work, "long.gif"), os.path.join(work, "long.wav")
    render(*common, "--steps", "130", "--gif", long_gif, "--wav", wav)
    frames, digests = read_gif(long_gif, 1)
    long_line = timeline(frames, digests, fps)
    # As long as the sound, to the frame.
    samples = (os.path.getsize(wav) - 44) // 2
    if len(long_line) != -(-samples * fps // 48000):
        raise Failure(f"{len(long_line)} frame times for {samples / 48000:.3f} s of sound at {fps} a second")
    if all(f["rect"] == frames[0]["rect"] for f in frames[1:]) or not any(f["transparent"] for f in frames):
        raise Failure("every frame stores the whole screen, or none keeps its unchanged pixels transparent")
    direct = 0
    for steps in (40, 41, 77, 100, 101, 129):
        gif, png = os.path.join(work, f"{steps}.gif"), os.path.join(work, f"{steps}.png")
        render(*common, "--steps", str(steps), "--gif", gif, "--png", png)
        line = timeline(*read_gif(gif, 1), fps)
        picture = png_digest(png, 1)
        split = next((k for k in range(len(line)) if line[k] != long_line[k]), len(line))
        tail = len(line)
        while tail > 0 and line[tail - 1] == picture:
            tail -= 1
        if line[-1] != picture:
            raise Failure(f"step {steps}: the last frame is not the --png")
        if tail > split:
            raise Failure(f"step {steps}: frame {split} is neither the longer run's at that time nor the step's")
        direct += any(long_line[k] == picture for k in range(tail, split))
    if direct == 0:
        raise Failure("no frame of the longer run is the picture of a step tried")
    print(f"ok   tonecanvas: {len(frames)} frames at {fps} a second; the longer run shows {direct} of 6 steps")


def check_linecanvas(work):
    common = ["linecanvas", "--ticks", "786520", "--keys", "space@0,+@1", "--scale", "1", "--gif-delay", "50"]
    gif = os.path.join(work, "lines.gif")
    render(*common, "--steps", "3", "--gif", gif)
    frames, digests = read_gif(gif, 1)
    if [f["delay"] for f in frames] != [50, 50, 50]:
        raise Failure(f"picture times {[f['delay'] for f in frames]}, not 3 of 50")
    for k in (1, 2, 3):
        png = os.path.join(work, f"picture{k}.png")
        render(*common, "--steps", str(k), "--png", png)
        if digests[k - 1] != png_digest(png, 1):
            raise Failure(f"frame {k} is not picture {k}")
    # ESC read after picture 2 ends the program there: that picture is the last frame.
    ended = os.path.join(work, "ended.gif")
    render("linecanvas", "--ticks", "786520", "--keys", "space@0,+@1,esc@2", "--steps", "5", "--scale", "1",
           "--gif", ended)
    if read_gif(ended, 1)[1] != digests[:2]:
        raise Failure("a run ended by ESC after picture 2 does not end on pictures 1 and 2")
    print("ok   linecanvas: frame k is picture k; a run ended by ESC ends on its last picture")


def check_defaults_and_bytes(work):
    # Defaults: tonecanvas at 10 frames a second, scale 2; the last frame the --png of the last step.
    one, two, png = (os.path.join(work, n) for n in ("one.gif", "two.gif", "last.png"))
    args = ["tonecanvas", "--ticks", "786520", "--steps", "60"]
    render(*args, "--gif", one, "--png", png)
    render(*args, "--gif", two)
    piped = render(*args, "--gif", "-").stdout
    if open(one, "rb").read() != open(two, "rb").read() or piped != open(one, "rb").read():
        raise Failure("two runs, or a file and standard output, differ")
    frames, digests = read_gif(one, 2)
    if {f["delay"] % 10 for f in frames} != {0} or digests[-1] != png_digest(png, 2):
        raise Failure("at the defaults: times not in tenths, or the last frame is not the --png doubled")
    for program in ("linecanvas",):
        a, b = os.path.join(work, "a.gif"), os.path.join(work, "b.gif")
        render(program, "--steps", "2", "--gif", a)
        render(program, "--steps", "2", "--gif", b)
        if open(a, "rb").read() != open(b, "rb").read():
            raise Failure(f"two {program} runs differ")
    print("ok   defaults: 10 frames a second at scale 2; identical bytes from two runs and from a pipe")


def check_refusals(work):
    target = os.path.join(work, "refused.gif")
    for args, words in [
        (["tonecanvas", "--fps", "60"], ["--fps", "50"]),
        (["tonecanvas", "--gif-delay", "20"], ["--gif-delay", "linecanvas"]),
        (["linecanvas", "--gif-delay", "1"], ["--gif-delay", "2", "65535"]),
    ]:
        r = render(*args, "--gif", target, check=False)
        text = r.stderr.decode()
        if r.returncode != 2 or not all(w in text for w in words) or os.path.exists(target):
            raise Failure(f"{' '.join(args)}: status {r.returncode}, {text!r}")
    # The video alone keeps its own range.
    if render("tonecanvas", "--fps", "60", "--png", os.path.join(work, "p.png"), check=False).returncode != 0:
        raise Failure("--fps 60 refused without a GIF")
    print("ok   refusals")


def main():
    if not shutil.which("ffmpeg"):
        print("skipped: ffmpeg is not installed")
        return 77
    failed = 0
    for check in (check_tonecanvas, check_linecanvas, check_defaults_and_bytes, check_refusals):
        with tempfile.TemporaryDirectory(prefix="gif-test-") as work:
            try:
                check(work)
            except (Failure, subprocess.CalledProcessError) as failure:
                failed += 1
                print(f"FAIL {check.__name__}: {failure}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
