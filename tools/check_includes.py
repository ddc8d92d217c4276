#!/usr/bin/env python3
"""Compiles each entry of a compile_commands.json on its own with -fsyntax-only, in parallel.

Prints each failing source with the compiler's first lines, then "N sources, N failed"; exits 1 when any failed.
"""
import argparse
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# Options that name an output or a dependency file, each followed by its value.
OUTPUT_OPTIONS = {"-o", "-MF", "-MT", "-MQ"}
# Options that ask for an object or a dependency file.
DROPPED = {"-c", "-MD", "-MMD"}


def syntax_only(arguments):
    result, skip = [], False
    for argument in arguments:
        if skip:
            skip = False
            continue
        if argument in OUTPUT_OPTIONS:
            skip = True
            continue
        if argument in DROPPED:
            continue
        result.append(argument)
    return result + ["-fsyntax-only"]


def check(entry):
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    run = subprocess.run(syntax_only(arguments), cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], run.returncode, run.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("database")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--only", default="", help="check only the sources whose path contains this text")
    options = parser.parse_args()
    with open(options.database, encoding="utf-8") as file:
        entries = json.load(file)
    # A source compiled into several targets (with the same options) is checked once.
    unique = {}
    for entry in entries:
        if options.only in entry["file"]:
            unique.setdefault(entry["file"], entry)
    failed = 0
    with ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        for name, status, errors in pool.map(check, unique.values()):
            if status != 0:
                failed += 1
                print(f"does not compile on its own: {os.path.relpath(name)}")
                print("\n".join(errors.splitlines()[:20]))
    print(f"{len(unique)} sources, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
