#!/usr/bin/env python3
"""Peer figure for bench_image_raw: dcraw 9.28 develops the same DNG with its
defaults into a PPM (`dcraw -c`, output discarded). Best of several runs, in
milliseconds, process start included (a few milliseconds)."""
import os
import subprocess
import sys

from peer_common import best

path = os.path.join(sys.argv[1], "picture.dng")


def develop():
    subprocess.run(["dcraw", "-c", path], stdout=subprocess.DEVNULL, check=True)


print(f"{'peer (dcraw 9.28)':28s} {'best ms':>10s}")
print(f"{'peer_decode_raw_dng_4000x3000':28s} {best(develop, 3):10.1f}")
