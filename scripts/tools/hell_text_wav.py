#!/usr/bin/env python3
"""Writes a WAV of text sent in Feld Hell: the glyph columns of the program's
font (read from src/program/transmitter/font.cpp), 14 half-pixels a column sent bottom
row first, 245 half-pixels a second, as an 850 Hz tone keyed on and off.

usage: hell_text_wav.py OUT.wav TEXT [RATE_HZ] [AMPLITUDE] [NOISE_RMS]"""
import math
import os
import random
import re
import struct
import sys
import wave

HALF_PIXELS_PER_S = 245.0
TONE_HZ = 850.0


def load_font():
    here = os.path.dirname(os.path.abspath(__file__))
    text = open(os.path.join(here, "..", "..", "src", "program", "transmitter", "font.cpp")).read()
    font = {}
    for ncols, cols, code in re.findall(r"\{(\d+), \{([^}]*)\}\},\s*// (\d+)", text):
        font[int(code)] = [int(w, 16) for w in cols.split(",")][: int(ncols)]
    return font


def half_pixels(text, font):
    bits = []
    for ch in text:
        code = ord(ch.upper()) if ch.isalpha() else ord(ch)
        if ch == " ":
            bits += [0] * 70
            continue
        for word in font.get(code, []):
            bits += [(word >> row) & 1 for row in range(14)]
    return bits


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    path, text = sys.argv[1], sys.argv[2]
    rate = int(sys.argv[3]) if len(sys.argv) > 3 else 8000
    amplitude = float(sys.argv[4]) if len(sys.argv) > 4 else 0.4
    noise = float(sys.argv[5]) if len(sys.argv) > 5 else 0.0
    bits = [0] * 245 + half_pixels(text, load_font()) + [0] * 245
    rng = random.Random(1)
    frames = bytearray()
    total = int(len(bits) / HALF_PIXELS_PER_S * rate)
    for n in range(total):
        on = bits[min(int(n * HALF_PIXELS_PER_S / rate), len(bits) - 1)]
        v = amplitude * math.sin(2 * math.pi * TONE_HZ * n / rate) if on else 0.0
        v += rng.gauss(0.0, noise) if noise else 0.0
        frames += struct.pack("<h", max(-32767, min(32767, int(v * 32767))))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
