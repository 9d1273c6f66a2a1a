#!/usr/bin/env python3
"""Runs clang-tidy with the checks of .clang-tidy over a build tree's shipped code.

    Tools/tidy.py BUILD_DIR [-j N] [--cache DIR]

Every source of compile_commands.json under Runtime/, PlatformDependent/, Classes/, Tools/ and External/prismal/
(our own shader library) is checked, in parallel (headers of any of the project's folders that those units include
are checked with them). A unity batch whose sources are all of those folders is checked as one unit, as it is
compiled: the headers its sources share are parsed once, not once a source, and a finding in any of its sources is
reported (the project's folders are in the header filter); a batch that mixes folders is split into its sources. A unit that passed once is
skipped while nothing it reads has changed: the key hashes the compile command,
the source and every header ninja recorded for it, .clang-tidy and the clang-tidy
version, so a warm CI run costs a hash of the tree, not ten CPU-minutes. Paths
under the source root enter the key relative to it, so a fresh clone in another
folder reuses the record an earlier clone left, as the compiler cache does. Exit
status 1 when any unit reports a finding (the findings are printed), else 0.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The shipped code: engine, shader library, host, shell and tools. Tests and benchmarks are left
# out to keep a cold CI run within its time (about 3.5 CPU-seconds a unit).
OWN_FOLDERS = ("Runtime/", "PlatformDependent/", "Classes/", "Tools/", "External/prismal/")


def tidy_binary():
    for name in ("clang-tidy-14", "clang-tidy"):
        for folder in os.environ.get("PATH", "").split(os.pathsep):
            path = os.path.join(folder, name)
            if os.access(path, os.X_OK):
                return path
    sys.exit("tidy: clang-tidy is not installed (Tools/setup.sh installs it)")


def header_deps(build_dir):
    """Object path (relative to the build tree) -> the files the compiler read."""
    out = subprocess.run(["ninja", "-C", build_dir, "-t", "deps"], capture_output=True, text=True, check=True).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            current = line.split(":", 1)[0]
            deps[current] = []
        elif current is not None:
            deps[current].append(line.strip())
    return deps


def file_digest(path, memo):
    if path not in memo:
        h = hashlib.sha1()
        try:
            with open(path, "rb") as f:
                h.update(f.read())
        except OSError:
            h.update(b"missing")
        memo[path] = h.hexdigest()
    return memo[path]


def object_path(entry):
    if "output" in entry:
        return entry["output"]
    args = shlex.split(entry["command"])
    return args[args.index("-o") + 1] if "-o" in args else ""


def batch_sources(entry):
    with open(entry["file"]) as f:
        return [line.split('"')[1] for line in f if line.startswith("#include \"")]


def own(rel):
    return rel.startswith(OWN_FOLDERS) and rel.endswith((".cpp", ".cc"))


def split_batches(entries):
    """The unity build (cmake/Velto.cmake) compiles sources in batch files that
    include them by their path under the source root. A batch of our own
    folders stays one unit; any other batch is split into one entry per
    included source, with its batch's command and header list."""
    out = []
    for entry in entries:
        if "/velto_unity/" not in entry["file"]:
            out.append(entry)
            continue
        sources = batch_sources(entry)
        if all(own(rel) for rel in sources):
            out.append(dict(entry, batch=sources))
            continue
        for rel in sources:
            source = os.path.join(SOURCE_ROOT, rel)
            split = dict(entry, file=source, output=object_path(entry))
            split["command"] = entry["command"].replace(entry["file"], source)
            out.append(split)
    return out


def relative_to_root(text):
    """The clone's own folder left out of what enters a key."""
    return text.replace(SOURCE_ROOT + os.sep, "<root>/").replace(SOURCE_ROOT, "<root>")


def unit_key(entry, deps, build_dir, salt, memo):
    """None when ninja has no header list for the unit (not built yet): such a
    unit is always checked and never recorded as clean."""
    output = object_path(entry)
    if output not in deps:
        return None
    h = hashlib.sha1(salt)
    h.update(relative_to_root(entry["command"]).encode())
    h.update(file_digest(entry["file"], memo).encode())
    for dep in sorted(deps[output]):
        path = os.path.normpath(dep if os.path.isabs(dep) else os.path.join(build_dir, dep))
        h.update(relative_to_root(path).encode())
        h.update(file_digest(path, memo).encode())
    return h.hexdigest()


def main():
    parser = argparse.ArgumentParser(description="clang-tidy over Velto's own code, with a cache of clean units")
    parser.add_argument("build_dir")
    parser.add_argument("-j", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--cache", default=os.environ.get(
        "VELTO_TIDY_CACHE", os.path.join(os.path.expanduser("~"), ".cache", "velto-tidy")))
    args = parser.parse_args()

    build_dir = os.path.abspath(args.build_dir)
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    units = []
    for entry in split_batches(entries):
        if "batch" in entry:
            units.append((entry["file"], entry))
            continue
        rel = os.path.relpath(entry["file"], SOURCE_ROOT)
        if own(rel):
            units.append((rel, entry))
    # clang-tidy finds each source's command in this database: the batch files'
    # commands with the source in place of the batch file.
    tidy_db = os.path.join(build_dir, "tidy")
    os.makedirs(tidy_db, exist_ok=True)
    with open(os.path.join(tidy_db, "compile_commands.json"), "w") as f:
        json.dump([{k: v for k, v in entry.items() if k != "batch"} for _, entry in units], f, indent=1)

    tidy = tidy_binary()
    version = subprocess.run([tidy, "--version"], capture_output=True, text=True).stdout
    with open(os.path.join(SOURCE_ROOT, ".clang-tidy"), "rb") as f:
        salt = hashlib.sha1(f.read() + version.encode()).digest()
    deps = header_deps(build_dir)
    memo = {}
    os.makedirs(args.cache, exist_ok=True)

    todo = []
    for rel, entry in units:
        key = unit_key(entry, deps, build_dir, salt, memo)
        if key is None or not os.path.exists(os.path.join(args.cache, key)):
            todo.append((rel, key, "batch" in entry))

    def run(item):
        rel, key, batch = item
        # g++'s own warning flags mean nothing to clang: do not let them become findings.
        cmd = [tidy, "--quiet", "-p", tidy_db, "--config-file=" + os.path.join(SOURCE_ROOT, ".clang-tidy"), "--extra-arg=-Wno-unknown-warning-option"]
        if batch:
            # Including .cpp files is what a batch is for.
            cmd.append("--checks=-bugprone-suspicious-include")
        cmd.append(os.path.join(SOURCE_ROOT, rel))
        result = subprocess.run(cmd, capture_output=True, text=True)
        if result.returncode == 0 and key is not None:
            open(os.path.join(args.cache, key), "w").close()
        return rel, result

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
        for rel, result in pool.map(run, todo):
            if result.returncode != 0:
                failed += 1
                print(result.stdout + result.stderr, end="")
    sources = sum(len(entry.get("batch", [rel])) for rel, entry in units)
    print(f"tidy: {len(units)} units ({sources} sources), {len(units) - len(todo)} unchanged since a clean run, "
          f"{len(todo)} checked, {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
