#!/usr/bin/python3
"""Runs the commands that README.md and docs/leader-sim.md show, in order, as a reader
on a fresh clone would after the two set-up commands (scripts/demo.sh, scripts/test.sh).

The commands are the lines of the files' fenced ```sh blocks (a trailing backslash joins
a line to the next; comment lines are skipped). A block can be preceded by an HTML
comment that says how to run some of its commands unattended, each note keyed by the
command exactly as written (without its trailing comment), its text on the indented
lines under it:

    <!-- doc-test
    skip: COMMAND
      why it is not run here (one that cannot run unattended, or that CI runs already)
    instead: COMMAND
      a bounded variant, run in its place (one line of bash)
    status N: COMMAND
    -->

`status N` is the exit status the text gives the command (default 0).

A key that matches no command of its block is an error, so the notes cannot drift from
the text either. Every command runs in bash from a scratch directory that mirrors the
source tree (each top-level entry a symbolic link, build/release the tree under test),
so what the commands write lands there; build/release/bin is on PATH, as
docs/leader-sim.md asks its reader to have it.

Usage: doc_commands.py SOURCE_DIR RELEASE_TREE [--keep]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

FILES = ["README.md", "docs/leader-sim.md"]
TIMEOUT_S = 600  # per command: the longest, the image's demo game, takes some 20 s on 2 cores
NOTE = re.compile(r"^(skip|instead|status [0-9]+):\s*(.+?)\s*$")


class DocError(Exception):
    pass


def strip_comment(line):
    """The command without its trailing '# ...' comment (a '#' outside quotes, after a space)."""
    quote = None
    for i, c in enumerate(line):
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "#" and (i == 0 or line[i - 1].isspace()):
            return line[:i].rstrip()
    return line.rstrip()


def commands_of(path):
    """(line number, command, notes) for each command of the file's sh blocks, in order."""
    lines = open(path, encoding="utf-8").read().split("\n")
    found = []
    notes = {}
    notes_line = 0
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.strip().startswith("<!-- doc-test"):
            notes, notes_line = {}, i + 1
            i += 1
            note = None
            while i < len(lines) and "-->" not in lines[i]:
                text = lines[i]
                if text.startswith((" ", "\t")) and text.strip():
                    if note is None or note[0] == "status":
                        raise DocError(f"{path}:{i + 1}: text of no skip or instead note: {text.strip()}")
                    entry = notes[note[1]]
                    entry[note[0]] = (entry.get(note[0], "") + " " + text.strip()).strip()
                elif text.strip():
                    m = NOTE.match(text.strip())
                    if not m:
                        raise DocError(f"{path}:{i + 1}: not a doc-test note: {text.strip()}")
                    kind, key = m.group(1), m.group(2)
                    entry = notes.setdefault(key, {})
                    if kind.startswith("status"):
                        entry["status"] = kind.split()[1]
                        note = ("status", key)
                    else:
                        entry[kind] = ""
                        note = (kind, key)
                i += 1
            for key, entry in notes.items():
                for kind in ("skip", "instead"):
                    if kind in entry and not entry[kind]:
                        raise DocError(f"{path}:{notes_line}: the {kind} note for \"{key}\" says nothing")
        elif line.strip() == "```sh":
            block = []
            i += 1
            while i < len(lines) and lines[i].strip() != "```":
                start = i
                text = lines[i]
                while text.endswith("\\") and i + 1 < len(lines):
                    i += 1
                    text = text[:-1] + lines[i]
                command = strip_comment(text.strip())
                if command:
                    block.append((start + 1, text.strip(), command))
                i += 1
            keys = {command for _, _, command in block}
            for key in notes:
                if key not in keys:
                    raise DocError(f"{path}:{notes_line}: the note for \"{key}\" matches no command of the block below it")
            for number, text, command in block:
                found.append((number, text, command, notes.get(command, {})))
            notes = {}
        elif line.strip().startswith("```"):
            i += 1
            while i < len(lines) and lines[i].strip() != "```":
                i += 1
        i += 1
    return found


def scratch_dir(source, tree):
    scratch = tempfile.mkdtemp(prefix="doc-commands-")
    for entry in os.listdir(source):
        if entry not in ("build", ".git"):
            os.symlink(os.path.join(source, entry), os.path.join(scratch, entry))
    os.mkdir(os.path.join(scratch, "build"))
    os.symlink(tree, os.path.join(scratch, "build", "release"))
    return scratch


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, tree = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    keep = "--keep" in argv[3:]
    try:
        plan = [(path, c) for path in FILES for c in commands_of(os.path.join(source, path))]
    except DocError as error:
        print(f"doc commands: {error}", file=sys.stderr)
        return 1

    scratch = scratch_dir(source, tree)
    env = dict(os.environ)
    env["PATH"] = os.path.join(scratch, "build", "release", "bin") + os.pathsep + env.get("PATH", "")
    passed = failed = skipped = 0
    try:
        for path, (number, text, command, notes) in plan:
            where = f"{path}:{number}"
            if "skip" in notes:
                skipped += 1
                print(f"SKIPPED {where}: {text}\n    ({notes['skip']})", flush=True)
                continue
            run = notes.get("instead", command)
            expected = int(notes.get("status", "0"))
            started = time.monotonic()
            try:
                result = subprocess.run(["bash", "-o", "pipefail", "-c", run], cwd=scratch, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, timeout=TIMEOUT_S)
                status, output = result.returncode, result.stdout
            except subprocess.TimeoutExpired as expired:
                status, output = f"timeout after {TIMEOUT_S} s", expired.stdout or b""
            seconds = time.monotonic() - started
            shown = text if run == command else f"{text}\n    as: {run}"
            if status == expected:
                passed += 1
                print(f"ok      {where} ({seconds:.1f} s): {shown}", flush=True)
            else:
                failed += 1
                tail = output.decode("utf-8", "replace").splitlines()[-25:]
                print(f"FAILED  {where}: {shown}\n    exit status {status}, expected {expected}; its last lines:",
                      flush=True)
                for line in tail:
                    print(f"    | {line}")
    finally:
        if keep:
            print(f"doc commands: outputs kept in {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    print(f"doc commands: {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
