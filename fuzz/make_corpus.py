#!/usr/bin/env python3
"""Writes the seed corpus under corpus/<target>/ from the answer shapes the tests use.

The media and picture seeds are tiny files made with ffmpeg and ImageMagick. Targets that
choose a parser take the choice from the last byte of the input (FuzzedDataProvider reads
numbers from the end), so those seeds end with that byte.
"""
import base64
import json
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def js(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()


def choice(body, parser, status=None):
    """The body, then (for an answer with a status) two status bytes, then the parser byte."""
    tail = b""
    if status is not None:
        tail += bytes([status & 0xFF, status >> 8])
    return body + tail + bytes([parser])


ITEM = {"id": "3F2504E0-4F89-41D3-9D3A-0C04FC0D5A77", "title": "Morning light", "prompt": "A sunrise",
        "file": "A.png", "moving": False, "created": 788918400.5}
MOVING = dict(ITEM, id="6FA459EA-EE8A-3CA4-894E-DB77E160355E", file="B.mp4", moving=True, looped=True)


def catalog():
    write("catalog", "empty", js({"backgrounds": []}))
    write("catalog", "items", js({"backgrounds": [ITEM, MOVING]}))
    write("catalog", "pending", js({"backgrounds": [ITEM], "pending": {
        "id": "interactions/abc", "title": "T", "prompt": "P", "provider": "gemini", "downloadedFile": "C.mp4",
        "submitted": 788918400.25}}))
    write("catalog", "escapes", b'{"backgrounds":[{"id":"3f2504e0-4f89-41d3-9d3a-0c04fc0d5a77","title":'
          b'"\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83c\\udf05\\ud800x","prompt":"P","file":"A.png",'
          b'"moving":true,"created":-1.5e3,"x":{"a":[1,{"b":null},"s",true]}}]}')


def openai():
    write("openai", "models", choice(js({"object": "list", "data": [
        {"id": "gpt-image-1", "object": "model"}, {"id": "gpt-image-2"}, {"id": "dall-e-3"}]}), 0))
    png = base64.b64encode(b"\x89PNG\r\n\x1a\n").decode()
    write("openai", "image", choice(js({"created": 1, "data": [{"b64_json": png}]}), 1))
    write("openai", "error", choice(js({"error": {"message": "Incorrect API key provided.", "code": "x"}}), 2, 401))


def gemini():
    video = base64.b64encode(b"\x00\x00\x00\x18ftypmp42").decode()
    write("gemini", "interaction", choice(js({"id": "abc-123", "status": "completed", "steps": [
        {"type": "thought"},
        {"type": "model_output", "content": [{"type": "video", "mime_type": "video/mp4", "data": video}]}]}), 0))
    write("gemini", "interaction-failed", choice(js({"id": "a", "status": "failed",
                                                      "error": {"message": "The video could not be generated."}}), 0))
    write("gemini", "legacy", choice(js({"name": "models/veo-3.0-generate-001/operations/op1", "done": True,
                                          "response": {"generateVideoResponse": {"generatedSamples": [
                                              {"video": {"uri": "https://generativelanguage.googleapis.com/v1beta/files/x:download?alt=media"}}],
                                              "raiMediaFilteredReasons": ["Filtered."]}}}), 1))
    write("gemini", "models", choice(js({"models": [{"name": "models/gemini-omni-1.2-flash"},
                                                     {"name": "models/veo-3.0-generate-001"}],
                                          "nextPageToken": "next"}), 2))
    write("gemini", "error", choice(js({"error": {"code": 403, "message": "Key blocked."}}), 3, 403))
    write("gemini", "name", choice(b"interactions/abc_DEF-1.2", 4))
    write("gemini", "legacy-name", choice(b"models/veo-3.0-generate-001/operations/op1", 4))
    write("gemini", "download", choice(b"https://generativelanguage.googleapis.com/v1beta/files/x:download?alt=media", 5))
    write("gemini", "redirect", choice(b"https://video.googleusercontent.com/file?x=1", 6))


def update():
    reply = {"success": True, "data": {"version": "1.2.3", "page": "https://example.com/software/novlux/",
                                       "platforms": {"linux-x86_64": {"url": "https://www.example.com/downloads/NOVLUX-1.2.3.deb",
                                                                      "filename": "NOVLUX-1.2.3.deb", "version": "1.2.3"}}}}
    write("update", "reply", choice(js(reply), 0))
    write("update", "download", choice(js({"success": True, "data": {
        "version": "2.0", "download": "https://example.com:443/files/NOVLUX%20Setup.deb"}}), 0))
    # A text of random length: the bytes up to a lone backslash, then the rest.
    write("update", "filename", choice(b"../NOVLUX 1.2.deb\\" + b"https://example.com/downloads/x.deb", 1))
    write("update", "trusted", choice(b"https://www.example.com/downloads/a.deb", 2))
    write("update", "versions", choice(b"1.10.0-beta\\" + b"1.9.99999999999999999999", 3))
    write("update", "redirect", choice(b"//www.example.com/downloads/NOVLUX.deb", 4))


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def picture():
    with tempfile.TemporaryDirectory() as tmp:
        made = {
            "rgb.png": ["-size", "24x16", "gradient:red-blue"],
            "alpha.png": ["-size", "16x16", "xc:none", "-fill", "#0f08", "-draw", "circle 8,8 8,2"],
            "gray16.png": ["-size", "8x8", "gradient:", "-depth", "16", "-colorspace", "Gray"],
            "baseline.jpg": ["-size", "40x24", "plasma:fractal", "-seed", "1", "-quality", "60"],
            "progressive.jpg": ["-size", "40x24", "gradient:green-yellow", "-interlace", "JPEG"],
            "rotated.jpg": ["-size", "32x16", "gradient:", "-orient", "RightTop"],
            "cmyk.jpg": ["-size", "16x16", "gradient:", "-colorspace", "CMYK"],
        }
        for name, arguments in made.items():
            path = os.path.join(tmp, name)
            run("convert", *arguments, path)
            with open(path, "rb") as f:
                # Target size bytes at the end: 64 × 36.
                write("picture", name, f.read() + bytes([35, 63]))


def media():
    with tempfile.TemporaryDirectory() as tmp:
        base = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x18:rate=10:duration=0.6"]
        clips = {
            "h264.mp4": ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "3", "-bf", "2"],
            "h264.mkv": ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p"],
            "rotated.mp4": ["-c:v", "libx264", "-preset", "ultrafast", "-metadata:s:v", "rotate=90"],
            "mpeg4.mov": ["-c:v", "mpeg4", "-q:v", "10"],
            "full-range.mp4": ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuvj420p"],
        }
        for name, arguments in clips.items():
            path = os.path.join(tmp, name)
            run(*base, *arguments, path)
            with open(path, "rb") as f:
                write("media", name, f.read())
        path = os.path.join(tmp, "sound.mp4")
        run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=16x16:rate=5:duration=0.4",
            "-f", "lavfi", "-i", "sine=duration=0.4", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
            "-shortest", path)
        with open(path, "rb") as f:
            write("media", "sound.mp4", f.read())


if __name__ == "__main__":
    for make in (catalog, openai, gemini, update, picture, media):
        make()
