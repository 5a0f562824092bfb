#!/usr/bin/env python3
"""Helpers of scripts/tools/measure_latency.sh. Host times are the monotonic clock
(CLOCK_MONOTONIC) in nanoseconds, the clock of feldhell's --timing-log.

  latency_probe.py onset DEVICE TIMEOUT_S [THRESHOLD]
      Records DEVICE (a PulseAudio source, e.g. radio.monitor) with parec at a
      low latency and prints the host time of the first sample whose
      magnitude passes THRESHOLD (default 0.05): the moment the sound server
      has it.
  latency_probe.py key DISPLAY KEYSYM
      Presses and releases KEYSYM (F5, F10, E) on the X display through the
      XTest extension, with the pointer over the screen's centre (where the
      window is, so that it has the keyboard), and prints the host time of
      the press.
  latency_probe.py rx LOG ONSET_NS
  latency_probe.py tx LOG KEY_NS ONSET_NS
      Reads a timing log and prints the figures of one measurement.
"""
import ctypes
import os
import struct
import subprocess
import sys
import time

RATE_HZ = 48000
# The card's FM tone reaches the sink at about 1.2 % of full scale.
TX_THRESHOLD_PPM = 3000


def onset(device, timeout_s, threshold=0.05):
    block_frames = 48   # 1 ms: each read is timed close to the server's delivery
    rec = subprocess.Popen(
        ["parec", "--device=" + device, "--format=float32le", "--rate=%d" % RATE_HZ, "--channels=1",
         "--raw", "--latency-msec=2", "--process-time-msec=1"],
        stdout=subprocess.PIPE, bufsize=0)
    fd = rec.stdout.fileno()
    deadline = time.monotonic() + timeout_s
    pending = b""
    try:
        while time.monotonic() < deadline:
            data = os.read(fd, block_frames * 4)
            now_ns = time.monotonic_ns()
            if not data:
                break
            pending += data
            usable = len(pending) // 4 * 4
            samples = struct.unpack("<%df" % (usable // 4), pending[:usable])
            pending = pending[usable:]
            for i, s in enumerate(samples):
                if abs(s) >= threshold:
                    # The last sample of the block arrived now; this one came that many frames before.
                    behind = len(samples) - 1 - i
                    return now_ns - behind * 1_000_000_000 // RATE_HZ
        return None
    finally:
        rec.kill()
        rec.wait()


def key(display, keysym_name):
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        sys.exit("latency_probe: cannot open display " + display)
    screen = x11.XDefaultScreen(dpy)
    xtst.XTestFakeMotionEvent(dpy, screen, x11.XDisplayWidth(dpy, screen) // 2,
                              x11.XDisplayHeight(dpy, screen) // 2, 0)
    x11.XSync(dpy, 0)
    time.sleep(0.05)
    code = x11.XKeysymToKeycode(dpy, x11.XStringToKeysym(keysym_name.encode()))
    if code == 0:
        sys.exit("latency_probe: no key for " + keysym_name)
    xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
    x11.XFlush(dpy)
    pressed_ns = time.monotonic_ns()
    time.sleep(0.03)
    xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
    x11.XSync(dpy, 0)
    return pressed_ns


def read_log(path):
    events = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2:
                events.append((parts[0], int(parts[1]), [int(x) for x in parts[2:]]))
    return events


def ms(ns):
    return "%.1f ms" % (ns / 1e6)


def rx(log_path, onset_ns):
    events = read_log(log_path)
    # The machine took the tone from the capture device: the first block after
    # the onset whose peak passes the onset's threshold.
    taken = next((t for e, t, f in events if e == "in" and t >= onset_ns and f[2] >= 50000), None)
    # The window drew it: the first drawing after the onset that shows a
    # colour the screen did not hold before it (the tone's level is chosen to
    # paint a mid grey; silence paints the lightest index, on black).
    draws = [(t, f[1:]) for e, t, f in events if e == "draw"]
    before = next((counts for t, counts in reversed(draws) if t < onset_ns), None)
    drawn = None
    for t, counts in draws:
        if t >= onset_ns and before is not None and any(c > 0 and b == 0 for c, b in zip(counts, before)):
            drawn = t
            break
    if drawn is None:
        sys.exit("latency_probe: no drawing showed the tone")
    print("rx: tone at the capture device -> first pixel in the window: %s" % ms(drawn - onset_ns))
    if taken is not None:
        print("rx:   of which device -> machine: %s, machine -> window: %s" % (ms(taken - onset_ns), ms(drawn - taken)))
    return drawn - onset_ns


def tx(log_path, key_ns, onset_ns):
    events = read_log(log_path)
    keyed = next((t for e, t, f in events if e == "key" and t >= key_ns), None)
    given = next((t for e, t, f in events if e == "out" and t >= key_ns and f[2] >= TX_THRESHOLD_PPM), None)
    print("tx: key press -> tone at the playback device: %s" % ms(onset_ns - key_ns))
    if keyed is not None and given is not None:
        print("tx:   of which key -> machine: %s, machine -> tone to the device: %s, the device's queue: %s"
              % (ms(keyed - key_ns), ms(given - keyed), ms(onset_ns - given)))
    return onset_ns - key_ns


def main(argv):
    if len(argv) >= 3 and argv[1] == "onset":
        t = onset(argv[2], float(argv[3]), float(argv[4]) if len(argv) > 4 else 0.05)
        if t is None:
            sys.exit("latency_probe: no tone on " + argv[2])
        print(t)
    elif len(argv) == 4 and argv[1] == "key":
        print(key(argv[2], argv[3]))
    elif len(argv) == 4 and argv[1] == "rx":
        rx(argv[2], int(argv[3]))
    elif len(argv) == 5 and argv[1] == "tx":
        tx(argv[2], int(argv[3]), int(argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
