#!/usr/bin/env python3
"""Times `quillmar map` against gdu, du and ncdu on two generated trees.

Run through bench/map, which installs the tools and builds the release binaries first.

Trees (written once under the bench folder and reused while their recipe is unchanged):
  dev   the developer-style tree of bench/gen-devtree (40 projects with sources, .git and
        node_modules, some files hard-linked from a shared package store; about 200,000 files).
  home  a home folder: one dominant deep subtree (an application's cache, many levels deep)
        holding most files, beside hundreds of small sibling folders and a few big media files.

For each tree: the warm median time and peak memory of every tool, the same with the page cache
dropped before each run where the machine allows it, the ratios to gdu, and the byte total of
the map beside an independent count (allocated bytes of every non-folder entry, hard links once).
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import time

RECIPE = 3  # bump when the generators change, so cached trees are written again


# ------------------------------------------------------------------------------------------------
# Tree generation

class Writer:
    def __init__(self, seed):
        self.random = random.Random(seed)
        self.blob = b"q" * (1 << 20)
        self.files = 0

    def file(self, path, size):
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        try:
            remaining = size
            while remaining > 0:
                chunk = min(remaining, len(self.blob))
                os.write(fd, self.blob[:chunk])
                remaining -= chunk
        finally:
            os.close(fd)
        self.files += 1

    def big(self, path, size):
        """A big file whose blocks are reserved, not written."""
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        try:
            os.posix_fallocate(fd, 0, size)
        except OSError:
            os.ftruncate(fd, 0)
            os.close(fd)
            fd = -1
            self.file(path, size)
            self.files -= 1
        finally:
            if fd >= 0:
                os.close(fd)
        self.files += 1

    def small_size(self):
        # Mostly tiny files, a long tail up to a few hundred KB.
        r = self.random.random()
        if r < 0.55:
            return self.random.randint(0, 2000)
        if r < 0.9:
            return self.random.randint(2000, 20000)
        if r < 0.99:
            return self.random.randint(20000, 200000)
        return self.random.randint(200000, 900000)


def makedirs(path):
    os.makedirs(path, exist_ok=True)


def generate_home(root):
    w = Writer(2)
    # The dominant subtree: an application cache sixteen-way fanned out, eight levels deep below
    # a depth-3 folder, holding most of the files.
    cache = os.path.join(root, "Library", "Application Support", "BigApp", "Cache")
    count = 0

    def fill(folder, depth):
        nonlocal count
        makedirs(folder)
        for f in range(4):
            w.file(os.path.join(folder, "e%d" % f), w.small_size())
            count += 1
        if depth == 0:
            return
        fan = 4 if depth > 2 else 6
        for c in range(fan):
            fill(os.path.join(folder, "%x" % c), depth - 1)

    fill(cache, 7)
    # Many small siblings.
    for s in range(400):
        folder = os.path.join(root, "folder-%03d" % s)
        makedirs(folder)
        for f in range(1 + s % 12):
            w.file(os.path.join(folder, "doc%d.txt" % f), w.small_size())
        if s % 10 == 0:
            makedirs(os.path.join(folder, "inner"))
            w.file(os.path.join(folder, "inner", "note"), w.small_size())
    for s in range(60):
        folder = os.path.join(root, "Library", "Preferences", "app-%02d" % s)
        makedirs(folder)
        w.file(os.path.join(folder, "settings.plist"), w.small_size())
    media = os.path.join(root, "Movies")
    makedirs(media)
    for m in range(12):
        w.big(os.path.join(media, "clip%02d.mov" % m), w.random.randint(5, 120) << 20)
    makedirs(os.path.join(root, "Downloads"))
    w.big(os.path.join(root, "Downloads", "installer.dmg"), 300 << 20)
    os.link(os.path.join(root, "Downloads", "installer.dmg"), os.path.join(root, "Movies", "installer-copy.dmg"))
    w.files += 1
    os.symlink(cache, os.path.join(root, "cache-link"))
    w.files += 1
    return w.files


def ensure_tree(base, name, generator):
    root = os.path.join(base, name)
    marker = os.path.join(base, name + ".recipe")
    try:
        with open(marker) as f:
            if f.read().strip() == str(RECIPE):
                return root
    except OSError:
        pass
    if os.path.exists(root):
        subprocess.run(["rm", "-rf", root], check=True)
    print("Writing the %s tree under %s …" % (name, root), file=sys.stderr)
    started = time.monotonic()
    files = generator(root)
    print("  %d files in %.0f s" % (files, time.monotonic() - started), file=sys.stderr)
    with open(marker, "w") as f:
        f.write(str(RECIPE))
    return root


# ------------------------------------------------------------------------------------------------
# Measuring

def oracle(root):
    """Allocated bytes of every non-folder entry below root, hard links once, one volume."""
    device = os.lstat(root).st_dev
    seen = set()
    total = 0
    files = 0
    stack = [root]
    while stack:
        folder = stack.pop()
        try:
            entries = list(os.scandir(folder))
        except OSError:
            continue
        for entry in entries:
            st = entry.stat(follow_symlinks=False)
            if entry.is_dir(follow_symlinks=False):
                if st.st_dev == device:
                    stack.append(entry.path)
                continue
            files += 1
            if st.st_nlink >= 2:
                if st.st_ino in seen:
                    continue
                seen.add(st.st_ino)
            total += st.st_blocks * 512
    return total, files


def can_drop_caches():
    try:
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


def drop_caches():
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def run_once(command, cold, scratch):
    """Wall time in seconds and peak resident memory in KiB of one run. GNU time reports the
    memory: a child spawned straight from this interpreter would inherit its peak."""
    if cold:
        drop_caches()
    actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
    report = os.path.join(scratch, "time.out")
    timed = ["/usr/bin/time", "-f", "%M", "-o", report, *command]
    started = time.perf_counter()
    pid = os.posix_spawn(timed[0], timed, os.environ, file_actions=actions)
    _, status, _ = os.wait4(pid, 0)
    elapsed = time.perf_counter() - started
    if status != 0:
        raise RuntimeError("%s failed with status %d" % (" ".join(command), status))
    with open(report) as f:
        peak = int(f.read().split()[-1])
    return elapsed, peak


def measure(tools, rounds, cold, scratch):
    """Runs the tools interleaved, round after round; median time and largest peak memory."""
    times = {name: [] for name in tools}
    memory = {name: 0 for name in tools}
    if not cold:
        for command in tools.values():
            run_once(command, False, scratch)  # warm the cache and the binaries
    for _ in range(rounds):
        for name, command in tools.items():
            elapsed, peak = run_once(command, cold, scratch)
            times[name].append(elapsed)
            memory[name] = max(memory[name], peak)
    return {name: (statistics.median(times[name]), memory[name]) for name in tools}


def map_tree(probe, root, *extra):
    out = subprocess.run([probe, "map", *extra, root], check=True, capture_output=True).stdout
    return json.loads(out)


def canonical(node):
    """The tree with equal-sized siblings in name order: the map leaves the order of siblings of
    one size open, so two runs are compared with that order fixed."""
    children = sorted((canonical(c) for c in node["children"]), key=lambda c: (-c["size"], c["name"]))
    return {**node, "children": children}


def header_of(quillmar, root):
    out = subprocess.run([quillmar, "map", root], check=True, capture_output=True, text=True).stdout
    return out.splitlines()[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillmar", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--base", required=True, help="folder for the generated home tree")
    parser.add_argument("--dev-root", required=True, help="the tree bench/gen-devtree wrote")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cold-rounds", type=int, default=3)
    parser.add_argument("--trees", default="dev,home")
    args = parser.parse_args()

    os.makedirs(args.base, exist_ok=True)
    generators = {"home": generate_home}
    cold_possible = can_drop_caches()
    failures = []
    print("Processors: %d; page cache can be dropped: %s" % (os.cpu_count(), "yes" if cold_possible else "no"))

    for name in args.trees.split(","):
        root = args.dev_root if name == "dev" else ensure_tree(args.base, name, generators[name])
        tools = {
            "quillmar map": [args.quillmar, "map", root],
            "gdu -npsc": ["gdu", "-npsc", root],
            "du -s": ["du", "-s", root],
            "ncdu -0 -o /dev/null": ["ncdu", "-0", "-o", "/dev/null", root],
        }
        expected, files = oracle(root)
        first = map_tree(args.probe, root)
        second = map_tree(args.probe, root)
        sequential = map_tree(args.probe, root, "--sequential")
        header = header_of(args.quillmar, root)

        print()
        print("Tree %s: %s (%d files)" % (name, root, files))
        print("  bytes: map %d, oracle %d -> %s" % (first["tree"]["size"], expected,
                                                     "equal" if first["tree"]["size"] == expected else "DIFFERENT"))
        print("  files: map %d, oracle %d" % (first["tree"]["fileCount"], files))
        print("  header: %s" % header)
        same = canonical(first["tree"]) == canonical(second["tree"])
        print("  two runs give the same tree: %s; same as the one-thread walk: %s" %
              ("yes" if same else "NO", "yes" if first["tree"] == sequential["tree"] else "NO"))
        if first["tree"]["size"] != expected or first["tree"]["fileCount"] != files:
            failures.append("%s: totals differ from the oracle" % name)
        if not same:
            failures.append("%s: two runs differ" % name)

        modes = [("warm", False, args.rounds)]
        if cold_possible:
            modes.append(("cold", True, args.cold_rounds))
        for mode, cold, rounds in modes:
            results = measure(tools, rounds, cold, args.base)
            gdu_time, gdu_memory = results["gdu -npsc"]
            print("  %s (median of %d):" % (mode, rounds))
            for tool, (elapsed, peak) in results.items():
                print("    %-22s %8.3f s  %5.2fx gdu   peak %7.1f MB  %5.2fx gdu" %
                      (tool, elapsed, elapsed / gdu_time, peak / 1024, peak / gdu_memory))
            ours, our_memory = results["quillmar map"]
            target = 0.6 if mode == "warm" else 1.0
            verdict = "met" if ours <= target * gdu_time else "NOT met"
            print("    target %.1fx gdu: %s (%.2fx); memory at most gdu's: %s" %
                  (target, verdict, ours / gdu_time, "met" if our_memory <= gdu_memory else "NOT met"))

    if failures:
        print()
        for failure in failures:
            print("FAILED: " + failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
