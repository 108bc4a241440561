#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""canvas-render --video, decoded back with FFmpeg's own tools: the container's length, frame rate and size,
the last frame (the screen at the final step, held while the queued tones play out) against the PNG of that
step scaled up, and the first note of the sound at its pitch.
Usage: video_test.py CANVAS_RENDER    (exit 77: skipped when ffprobe/ffmpeg are missing)
"""
import json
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


class Failure(Exception):
    pass


def png_indices(path):
    """The colour indices of canvas-render's 640x480 indexed PNG, row by row."""
    return read_indexed_png(path)[1]


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def last_frame_rgb(path, work):
    """The last frame, every frame decoded (no seeking), as 8-bit RGB."""
    ppm = os.path.join(work, "last.ppm")
    subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-update", "1", "-f", "image2", "-pix_fmt", "rgb24", ppm],
                   check=True)
    data = open(ppm, "rb").read()
    magic, width, height, depth, pixels = data.split(maxsplit=4)
    if magic != b"P6" or depth != b"255":
        raise Failure("ffmpeg wrote no 8-bit PPM")
    return int(width), int(height), pixels


def wav_seconds(path):
    """The length of canvas-render's 16-bit mono 48000 Hz WAV."""
    data = open(path, "rb").read()
    pos = 12
    while pos < len(data):
        kind, size = struct.unpack("<4sI", data[pos:pos + 8])
        if kind == b"data":
            return size / 2 / 48000
        pos += 8 + size + (size & 1)
    raise Failure("no sound in the WAV")


def sound(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vn", "-ac", "1", "-ar", "48000", "-f", "s16le", "-"],
                         capture_output=True, check=True).stdout
    return struct.unpack(f"<{len(raw) // 2}h", raw)


def pitch(samples, start, end):
    """Frequency from the rising zero crossings between two sample positions (48000 Hz)."""
    crossings = [i for i in range(start + 1, end) if samples[i - 1] < 0 <= samples[i]]
    if len(crossings) < 3:
        raise Failure("no tone where the first note should be")
    return 48000 * (len(crossings) - 1) / (crossings[-1] - crossings[0])


def check(program, name, codecs, steps, work):
    video = os.path.join(work, name)
    png, tones, wav = (os.path.join(work, name) for name in ("last.png", "tones.txt", "sound.wav"))
    subprocess.run([RENDER, program, "--ticks", "786520", "--steps", str(steps), "--video", video, "--png", png,
                    "--tones", tones, "--wav", wav], check=True)
    # The same options give the same file, byte for byte.
    again = os.path.join(work, "again-" + name)
    subprocess.run([RENDER, program, "--ticks", "786520", "--steps", str(steps), "--video", again], check=True)
    differ = subprocess.run(["cmp", "-l", video, again], capture_output=True, text=True)
    if differ.returncode != 0:
        raise Failure(f"two runs made different files: {len(differ.stdout.splitlines())} bytes differ")
    info = probe(video)
    streams = {s["codec_type"]: s for s in info["streams"]}
    v, a = streams["video"], streams["audio"]
    if (v["codec_name"], a["codec_name"]) != codecs:
        raise Failure(f"codecs {v['codec_name']}, {a['codec_name']}")
    if (v["width"], v["height"], v["r_frame_rate"]) != (1280, 960, "30/1"):
        raise Failure(f"{v['width']}x{v['height']} at {v['r_frame_rate']}")
    # As long as the WAV's sound (to the frame, and the sound encoder's last block), picture and sound alike.
    length = wav_seconds(wav)
    for what, seconds in (("the file", info["format"]["duration"]), ("the picture", v.get("duration")),
                          ("the sound", a.get("duration"))):
        if seconds is not None and not length - 0.001 <= float(seconds) <= length + 0.06:
            raise Failure(f"{what} lasts {seconds} s, the WAV {length} s")
    # The last frame against the step's picture, scaled by 2: lossy, so close rather than equal.
    width, height, rgb = last_frame_rgb(video, work)
    if (width, height) != (1280, 960):
        raise Failure(f"decoded frame of {width}x{height}")
    indices = png_indices(png)
    total, far = 0, 0
    for y in range(0, 960, 3):
        row = indices[y // 2]
        for x in range(0, 1280, 3):
            want = PALETTE[row[x // 2]]
            got = rgb[(y * 1280 + x) * 3:(y * 1280 + x) * 3 + 3]
            error = max(abs(want[i] - got[i]) for i in range(3))
            total += error
            far += error > 48
    count = (960 // 3 + 1) * (1280 // 3 + 1)
    if total / count > 6 or far > count // 50:
        raise Failure(f"last frame: mean error {total / count:.1f}, {far} of {count} pixels far off")
    # The first note, the opening "o4l24d" (divisor 4063: 293.7 Hz), from 10 to 70 ms into the sound.
    first = 1193182 / int(open(tones).readline().split()[0])
    heard = pitch(sound(video), 480, 3360)
    if abs(heard - first) > first * 0.02:
        raise Failure(f"first note at {heard:.1f} Hz, not {first:.1f} Hz")


def main():
    if not shutil.which("ffprobe") or not shutil.which("ffmpeg"):
        print("skipped: ffprobe or ffmpeg is not installed")
        return 77
    failed = 0
    for program, name, codecs, steps in (("tonecanvas", "v.mp4", ("h264", "aac"), 150),
                                          ("linecanvas", "v.webm", ("vp9", "opus"), 2)):
        with tempfile.TemporaryDirectory(prefix="video-test-") as work:
            try:
                check(program, name, codecs, steps, work)
                print(f"ok   {program} {name}")
            except (Failure, subprocess.CalledProcessError, KeyError) as failure:
                failed += 1
                print(f"FAIL {program} {name}: {failure}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
