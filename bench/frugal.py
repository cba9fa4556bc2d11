#!/usr/bin/env python3
"""Wall and processor time of the storage map and the developer scan beside du, gdu and find + du.

Run through bench/frugal, which installs the tools, builds the release binaries and writes the
trees. What it prints, for each figure with the load average of the moment beside it:
  map       `quillmar map` against `du -s` and `gdu -npsc` on the 40-project tree (about 200,000
            entries) and the 160-project tree (about 1,000,000), warm and, where the machine lets
            the page cache be dropped, cold;
  dev       `quillmar dev` against `find ROOTS -name node_modules -prune` + `du -s` of the hits on
            40 and 160 projects;
  loaded    the map of the large tree again with eight busy processes, started here, beside it.
Processor time is user plus system time of the tool and every child it waited for.
"""

import argparse
import importlib.util
import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("mapbench", os.path.join(here, "map.py"))
mapbench = importlib.util.module_from_spec(spec)
spec.loader.exec_module(mapbench)


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def run_once(command, cold, env=None):
    """Wall and processor seconds of one run, output discarded."""
    if cold:
        mapbench.drop_caches()
    actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
    started = time.perf_counter()
    pid = os.posix_spawnp(command[0], command, env or os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - started
    if status != 0:
        raise RuntimeError("%s failed with status %d" % (" ".join(command), status))
    return wall, usage.ru_utime + usage.ru_stime


def measure(tools, rounds, cold):
    """Tools interleaved round after round, so drift in the load hits all alike; medians."""
    walls = {name: [] for name in tools}
    cpus = {name: [] for name in tools}
    loads = []
    if not cold:
        for command, env in tools.values():
            run_once(command, False, env)  # warm the caches and the binaries
    for _ in range(rounds):
        loads.append(float(load()))
        for name, (command, env) in tools.items():
            wall, cpu = run_once(command, cold, env)
            walls[name].append(wall)
            cpus[name].append(cpu)
    return {name: (statistics.median(walls[name]), statistics.median(cpus[name]), cpus[name])
            for name in tools}, loads


def report(title, results, loads, reference, rounds):
    """Medians against the reference tool, and for more than one round the spread of the
    per-round processor-time ratios: a cold walk's cost moves from round to round on a shared
    machine, and the median alone hides by how much."""
    ref_wall, ref_cpu, ref_cpus = results[reference]
    print("  %s (median of %d; load %s)" % (title, rounds, " ".join("%.1f" % l for l in loads)))
    for name, (wall, cpu, cpus) in results.items():
        print("    %-26s wall %7.3f s  %5.2fx   cpu %7.3f s  %5.2fx   (x = against %s)" %
              (name, wall, wall / ref_wall, cpu, cpu / ref_cpu, reference))
        if name != reference and len(cpus) > 1:
            ratios = [mine / theirs for mine, theirs in zip(cpus, ref_cpus) if theirs > 0]
            if ratios:
                print("    %-26s cpu per round %.2f-%.2fx, median %.2fx" %
                      ("", min(ratios), max(ratios), statistics.median(ratios)))
    sys.stdout.flush()


def count_entries(root):
    count = 0
    for _, folders, files in os.walk(root):
        count += len(folders) + len(files)
    return count


def busy(n):
    """n processes that only spin, as a build beside the walk would keep processors busy."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(n)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillmar", required=True)
    parser.add_argument("--small-home", required=True, help="home folder holding the 40-project tree as code")
    parser.add_argument("--large-home", required=True, help="home folder holding the 160 projects under code")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cold-rounds", type=int, default=3)
    parser.add_argument("--busy", type=int, default=8)
    parser.add_argument("--parts", default="map,dev,loaded")
    parser.add_argument("--before", help="an earlier quillmar binary, timed beside the current one")
    parser.add_argument("--sizes", default="40,160", help="which trees: 40, 160 or both")
    args = parser.parse_args()
    parts = args.parts.split(",")

    cold_possible = mapbench.can_drop_caches()
    print("Processors: %d; page cache can be dropped: %s; load now %s" %
          (os.cpu_count(), "yes" if cold_possible else "no (cold runs left out)", load()))
    homes = [(label, home) for label, home in [("40 projects", args.small_home), ("160 projects", args.large_home)]
             if label.split()[0] in args.sizes.split(",")]

    if "map" in parts:
        for label, home in homes:
            root = os.path.join(home, "code")
            print("\nMap of %s (%s, %d entries)" % (root, label, count_entries(root)))
            tools = {
                "quillmar map": ([args.quillmar, "map", root], None),
                **({"quillmar map (before)": ([args.before, "map", root], None)} if args.before else {}),
                "du -s": (["du", "-s", root], None),
                "gdu -npsc": (["gdu", "-npsc", root], None),
            }
            modes = [("warm", False, args.rounds)]
            if cold_possible:
                modes.append(("cold", True, args.cold_rounds))
            for mode, cold, rounds in modes:
                results, loads = measure(tools, rounds, cold)
                report(mode, results, loads, "du -s", rounds)

    if "dev" in parts:
        for label, home in homes:
            root = os.path.join(home, "code")
            env = dict(os.environ, HOME=home)
            baseline = "find %s -name node_modules -prune -print0 | xargs -0 du -s" % root
            tools = {
                "quillmar dev": ([args.quillmar, "dev"], env),
                **({"quillmar dev (before)": ([args.before, "dev"], env)} if args.before else {}),
                "find + du -s": (["sh", "-c", baseline], None),
            }
            print("\nDeveloper scan of %s (%s)" % (root, label))
            results, loads = measure(tools, args.rounds, False)
            report("warm", results, loads, "find + du -s", args.rounds)

    if "loaded" in parts:
        label, home = homes[-1]
        root = os.path.join(home, "code")
        tools = {
            "quillmar map": ([args.quillmar, "map", root], None),
            "du -s": (["du", "-s", root], None),
            "gdu -npsc": (["gdu", "-npsc", root], None),
        }
        print("\nMap of %s (%s) with %d busy processes beside it" % (root, label, args.busy))
        spinners = busy(args.busy)
        try:
            results, loads = measure(tools, args.rounds, False)
        finally:
            for p in spinners:
                p.kill()
                p.wait()
        report("warm, loaded", results, loads, "du -s", args.rounds)
        ours, gdu = results["quillmar map"][0], results["gdu -npsc"][0]
        print("    map wall against gdu: %.2fx (target: at most 0.50x)" % (ours / gdu))
    return 0


if __name__ == "__main__":
    sys.exit(main())
