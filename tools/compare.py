#!/usr/bin/env python3
"""Differential run: converts the same listings with two builds of keldra and
reports every difference in status, console, errors or any file byte. Used
to show that a change of the code changes no output.

    tools/compare.py OLD_KELDRA NEW_KELDRA [--gen build/bench/keldra-gen] [--count 2000]
                     [--ignore-warnings]

The listings are the fixtures and the example, and from keldra-gen, the one
generator of listings (bench/listing_gen.cc): realistic ones, and COUNT
made-up and mangled ones (numbered lines of every kind with bytes flipped,
lines cut or repeated, odd bytes, Ctrl-Z, NULs and stray CRs). Each is converted with and without /U, to the default output and
to a named one.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def snapshot(directory):
    """Every file in `directory`, name to bytes."""
    files = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.islink(path) or not os.path.isfile(path):
            files[name] = b"<not a file>"
        else:
            with open(path, "rb") as f:
                files[name] = f.read()
    return files


def run(keldra, listing, args, work):
    """Runs `keldra` on `listing` (bytes) as p.lst with `args` in a fresh
    directory; returns status, console, errors and the files left."""
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    with open(os.path.join(work, "p.lst"), "wb") as f:
        f.write(listing)
    done = subprocess.run([keldra, "p.lst"] + args, cwd=work, capture_output=True, timeout=60)
    return done.returncode, done.stdout, done.stderr, snapshot(work)


def without_warnings(errors):
    """Standard error without the warnings about the listing: the lines of
    the form "p.lst:N: warning: ..." (or "p.lst: warning: ..."), those of
    the older form "Warning : the ...", and the advice line after a long
    segment's warning."""
    kept = []
    advice = False
    for line in errors.split(b"\n"):
        if advice and line.startswith(b" A "):
            advice = False
            continue
        advice = False
        if b": warning: " in line or line.startswith(b"Warning : the "):
            advice = b" segment is " in line
            continue
        kept.append(line)
    return b"\n".join(kept)


def has_long_line(listing):
    """True when a line of `listing` (CRs not counted) is longer than 511
    characters."""
    return any(len(line.replace(b"\r", b"")) > 511 for line in listing.split(b"\n"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--gen", default=os.path.join(ROOT, "build", "bench", "keldra-gen"),
                        help="keldra-gen, which makes the listings")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--ignore-warnings", action="store_true",
                        help="compare standard error without its warnings, and leave out the "
                             "listings with a line longer than 511 characters, whose rest a "
                             "build that reads such a line whole handles differently")
    args = parser.parse_args()
    args.old, args.new = os.path.abspath(args.old), os.path.abspath(args.new)

    listings = []
    for top, _, names in os.walk(os.path.join(ROOT, "tests", "data")):
        for name in names:
            if top.endswith(os.sep + "in"):
                with open(os.path.join(top, name), "rb") as f:
                    listings.append(("fixture " + name, f.read()))
    with open(os.path.join(ROOT, "examples", "demo.lst"), "rb") as f:
        listings.append(("example", f.read()))
    for lines, seed in ((20000, 1), (100000, 2), (300000, 3)):
        listings.append(("generated %d" % lines,
                         subprocess.run([args.gen, str(lines), str(seed)], check=True,
                                        capture_output=True).stdout))
    for i in range(args.count):
        listings.append(("made up %d" % i,
                         subprocess.run([args.gen, "--made-up", str(args.seed * 100000 + i)],
                                        check=True, capture_output=True).stdout))

    work = tempfile.mkdtemp(prefix="keldra-compare-")
    differences = 0
    runs = 0
    skipped = 0
    try:
        for what, listing in listings:
            if args.ignore_warnings and has_long_line(listing):
                skipped += 1
                continue
            for extra in ([], ["/U"], ["out.db"], ["out.db", "/u"]):
                old = run(args.old, listing, extra, os.path.join(work, "old"))
                new = run(args.new, listing, extra, os.path.join(work, "new"))
                if args.ignore_warnings:
                    old = (old[0], old[1], without_warnings(old[2]), old[3])
                    new = (new[0], new[1], without_warnings(new[2]), new[3])
                runs += 1
                if old != new:
                    differences += 1
                    print("differs: %s %s" % (what, " ".join(extra)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d listings, %d pairs of runs, %d differ" % (len(listings), runs, differences))
    if skipped:
        print("%d listings with a line longer than 511 characters left out" % skipped)
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
