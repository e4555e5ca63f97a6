#!/usr/bin/env python3
"""Mutation testing: plants one small bug at a time in src/ and runs the fast
suite against it. A mutant that the suite does not notice survives; each
survivor is a place where the tests do not look, or a change that cannot be
seen (an equivalent mutant), which a comment at that place should explain.

    tools/mutate.py                 all mutants, on every core
    tools/mutate.py --list          the mutants, without running them
    tools/mutate.py --only passone  the mutants of files whose path holds it
    tools/mutate.py --sample 50     50 mutants picked by --seed
    tools/mutate.py --only src/elf/,dbgen/elf --asan
                                    the mutants of either, built with ASan,
                                    where a read past an end is a kill too

The mutants are made from the lines of the product's sources: a relational
operator turned into its neighbour (< and <=, > and >=, == and !=), && and
|| swapped, a "+ 1" or "- 1" dropped or doubled, an integer constant one
smaller, and a statement dropped. Comments, includes, declarations and
the lines named in tools/equivalent-mutants.txt (each with why its mutants
cannot die) are left alone. Each worker builds in a
copy of the work tree of its own, so the tree itself is never touched.
Needs python3, cmake, ninja and what the test suite needs.

A mutant is a broken keldra, and the suite hands it devices such as
/dev/full and /dev/null as outputs: run as the superuser, it could delete
them. So the suite runs as an unprivileged user (nobody, by setpriv) when
the script is started as root; the tests that need root skip. A mutant may
also loop for ever or write without end: each run of the suite has a time
limit and a file size limit.
"""

import argparse
import multiprocessing
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The fast suite: the whole test program, which leaves out the runs under a
# memory checker and the builds of a whole project.
TEST_FILTER = "*"
# A run of the suite may take this many times what it took without a
# mutant (at least MIN_TIMEOUT seconds) before the mutant counts as looping.
TIMEOUT_FACTOR = 8
MIN_TIMEOUT = 30
FILE_LIMIT = 320 << 20  # the largest file a mutant may write (a test makes a sparse one of 300 MiB)

RULES = [
    ("<= to <", re.compile(r"(?<![<>=!])<=(?!=)"), "<"),
    ("< to <=", re.compile(r"(?<![<>=!-])<(?![<=])"), "<="),
    (">= to >", re.compile(r"(?<![<>=!])>=(?!=)"), ">"),
    ("> to >=", re.compile(r"(?<![<>=!-])>(?![>=])"), ">="),
    ("== to !=", re.compile(r"=="), "!="),
    ("!= to ==", re.compile(r"!="), "=="),
    ("&& to ||", re.compile(r"&&"), "||"),
    ("|| to &&", re.compile(r"\|\|"), "&&"),
    ("+ 1 dropped", re.compile(r" \+ 1\b"), ""),
    ("- 1 dropped", re.compile(r" - 1\b"), ""),
    ("+ 1 doubled", re.compile(r" \+ 1\b"), " + 2"),
    ("- 1 doubled", re.compile(r" - 1\b"), " - 2"),
]
CONSTANT = re.compile(r"(?<![\w.])([2-9]|[1-9]\d+)(?![\w.])")
SKIP = re.compile(r"^\s*(//|#|\*|/\*)|static_assert|template|operator")
STATEMENT = re.compile(r"^\s+(?!return\b|case\b|default\b|break\b|continue\b|else\b)"
                       r"[\w*&\->.\[\]()]+.*;\s*$")
DECLARATION = re.compile(r"^\s*(const\s+)?(static\s+)?(constexpr\s+)?(unsigned\s+)?"
                         r"(int|char|bool|long|std::size_t|size_t|int16_t|int64_t|uint64_t|auto|"
                         r"DosFile|ZolSeg|DbTarget|struct|enum|using)\b")


def code_part(line):
    """The line without a trailing comment or string literals' insides."""
    cut = line.split("//", 1)[0]
    return re.sub(r'"(\\.|[^"\\])*"', lambda m: '"' + "_" * (len(m.group(0)) - 2) + '"', cut)


def equivalent():
    """The lines of tools/equivalent-mutants.txt: {(path, line stripped)}."""
    named = set()
    with open(os.path.join(ROOT, "tools", "equivalent-mutants.txt")) as f:
        for line in f:
            if line.startswith(("#", " ")) or not line.strip():
                continue
            path, code = line.rstrip("\n").split(": ", 1)
            named.add((path, code.strip()))
    return named


def mutants():
    """Every mutant: (path, line number, what, the mutated line)."""
    found = []
    named = equivalent()
    for top, _, names in os.walk(os.path.join(ROOT, "src")):
        for name in sorted(names):
            # The Windows layer is not built here: its mutants cannot die.
            if not name.endswith((".cc", ".h")) or name.endswith("_win32.cc"):
                continue
            path = os.path.relpath(os.path.join(top, name), ROOT)
            with open(os.path.join(ROOT, path)) as f:
                lines = f.read().split("\n")
            for i, line in enumerate(lines):
                if SKIP.search(line) or (path, line.strip()) in named:
                    continue
                code = code_part(line)
                for what, pattern, repl in RULES:
                    for m in pattern.finditer(code):
                        found.append((path, i + 1, what,
                                      line[:m.start()] + repl + line[m.end():]))
                if not DECLARATION.search(code) and "kDos" not in code:
                    for m in CONSTANT.finditer(code):
                        smaller = str(int(m.group(1)) - 1)
                        found.append((path, i + 1, "constant %s to %s" % (m.group(1), smaller),
                                      line[:m.start()] + smaller + line[m.end():]))
                if STATEMENT.search(code) and not DECLARATION.search(code) and "{" not in code:
                    found.append((path, i + 1, "statement dropped", "; // dropped"))
    return found


# Set by --asan: the copies are built with AddressSanitizer and UBSan.
SANITIZE = []


def make_copy(work):
    """A copy of the tracked files in `work`, configured and built."""
    files = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, check=True,
                           capture_output=True).stdout.decode().split("\0")
    for rel in filter(None, files):
        dest = os.path.join(work, rel)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        if os.path.isfile(os.path.join(ROOT, rel)):
            shutil.copy2(os.path.join(ROOT, rel), dest)
    subprocess.run(["cmake", "-S", work, "-B", os.path.join(work, "build"), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo"] + SANITIZE, check=True,
                   capture_output=True, env=dict(os.environ, CI=""))
    subprocess.run(["ninja", "-C", os.path.join(work, "build"), "-j", "2", "keldra",
                    "keldra_tests"], check=True, capture_output=True)


def limit_files():
    """In the suite's process: no file it or a keldra it starts writes may
    grow past FILE_LIMIT, so that a mutant that writes for ever cannot fill
    the disk."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_LIMIT, FILE_LIMIT))


def as_user(command):
    """`command`, run as nobody when this process is the superuser."""
    if os.geteuid() != 0:
        return command
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command


def suite_passes(work, timeout):
    """True when the fast suite passes on what is built in `work` within
    `timeout` seconds."""
    # A mutant may loop for ever: the suite, and every keldra it started,
    # runs in a process group of its own that goes when time is up. The
    # suite takes a few seconds.
    test = subprocess.Popen(as_user([os.path.join(work, "build", "tests", "keldra_tests"),
                                     "--gtest_brief=1", "--gtest_fail_fast",
                                     "--gtest_filter=" + TEST_FILTER]),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=work,
                            env=dict(os.environ, CI="",
                                     ASAN_OPTIONS="detect_leaks=1:abort_on_error=1",
                                     UBSAN_OPTIONS="halt_on_error=1"),
                            start_new_session=True,
                            preexec_fn=limit_files)
    try:
        code = test.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        code = "timeout"
    try:
        os.killpg(test.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    test.wait()
    return code == 0


def run_mutant(work, mutant, timeout):
    """'killed', 'survived' or 'stillborn' (it does not build)."""
    path, number, _, mutated = mutant
    source = os.path.join(work, path)
    with open(source) as f:
        original = f.read()
    lines = original.split("\n")
    lines[number - 1] = mutated
    try:
        with open(source, "w") as f:
            f.write("\n".join(lines))
        build = subprocess.run(["ninja", "-C", os.path.join(work, "build"), "-j", "2", "keldra",
                                "keldra_tests"], capture_output=True)
        if build.returncode != 0:
            return "stillborn"
        return "killed" if not suite_passes(work, timeout) else "survived"
    finally:
        with open(source, "w") as f:
            f.write(original)


def worker(args):
    index, batch = args
    work = tempfile.mkdtemp(prefix="keldra-mutate-%d-" % index)
    try:
        make_copy(work)
        if os.geteuid() == 0:
            # The suite, run as nobody, reads the copy's test data.
            os.chmod(work, 0o755)
        started = time.monotonic()
        if not suite_passes(work, 600):
            raise RuntimeError("the suite fails without a mutant in " + work)
        timeout = max(MIN_TIMEOUT, TIMEOUT_FACTOR * (time.monotonic() - started))
        results = []
        for mutant in batch:
            results.append((mutant, run_mutant(work, mutant, timeout)))
            if results[-1][1] == "survived":
                # Told at once: a long run's survivors can be looked at while
                # it goes on.
                path, number, what, mutated = mutant
                sys.stderr.write("\nsurvived %s:%d: %s: %s\n" % (path, number, what,
                                                                 mutated.strip()))
            else:
                sys.stderr.write(".")
            sys.stderr.flush()
        return results
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    parser.add_argument("--only", default="",
                        help="only files whose path holds this (or one of a list split by commas)")
    parser.add_argument("--sample", type=int, default=0, help="run this many, picked at random")
    parser.add_argument("--seed", type=int, default=1, help="the seed of --sample")
    parser.add_argument("--asan", action="store_true",
                        help="build with AddressSanitizer and UBSan: a read past an end, or a "
                             "block never freed, kills")
    # Each worker builds with two jobs and runs a suite that starts
    # processes of its own: half the cores is about what a machine takes.
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    args = parser.parse_args()

    if args.asan:
        flags = "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
        SANITIZE.extend(["-DCMAKE_CXX_FLAGS=" + flags, "-DCMAKE_EXE_LINKER_FLAGS=" + flags])
    wanted = args.only.split(",")
    found = [m for m in mutants() if any(w in m[0] for w in wanted)]
    if args.sample and args.sample < len(found):
        found = sorted(random.Random(args.seed).sample(found, args.sample))
    if args.list:
        for path, number, what, mutated in found:
            print("%s:%d: %s: %s" % (path, number, what, mutated.strip()))
        print("%d mutants" % len(found))
        return 0

    jobs = max(1, min(args.jobs, len(found)))
    batches = [(i, found[i::jobs]) for i in range(jobs)]
    with multiprocessing.Pool(jobs) as pool:
        results = [r for batch in pool.map(worker, batches) for r in batch]
    sys.stderr.write("\n")
    counts = {"killed": 0, "survived": 0, "stillborn": 0}
    for (path, number, what, mutated), outcome in sorted(results):
        counts[outcome] += 1
        if outcome == "survived":
            print("survived %s:%d: %s: %s" % (path, number, what, mutated.strip()))
    print("%d mutants: %d killed, %d survived, %d did not build" %
          (len(results), counts["killed"], counts["survived"], counts["stillborn"]))
    return 1 if counts["survived"] else 0


if __name__ == "__main__":
    sys.exit(main())
