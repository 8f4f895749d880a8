"""Shared parts of the image benchmarks' peer scripts: timing (best of
several runs, in milliseconds), decoding a file completely, the table."""
import os
import time

from PIL import Image


def best(fn, runs=5):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times) * 1000


def decode(folder, name):
    with Image.open(os.path.join(folder, name)) as im:
        im.load()


def report(rows):
    """Prints one line per (name, function) with its best time."""
    print(f"{'peer (PIL ' + Image.__version__ + ')':28s} {'best ms':>10s}")
    for name, fn in rows:
        print(f"{'peer_' + name:28s} {best(fn):10.1f}")
