#!/usr/bin/env python3
"""Writes a collection again as one plain-text collection per kind of reading.

Usage:
    tools/split_collection.py COLLECTION DIRECTORY

writes DIRECTORY/wit, DIRECTORY/literature and DIRECTORY/devotional (the
kinds and their rules are in collection_kinds.py), each entry as it stands
in COLLECTION and in its order, so that `quip-db build` can make a mix of
them ("no devotional", "wit only", "mine and the wit"). Every entry goes to
exactly one file. tools/regenerate-collection runs this on the bundled
collection into data/collections.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import collection_kinds  # noqa: E402
import collection_mix  # noqa: E402


def split(entries):
    """{kind: [entry, ...]} for every kind, in the entries' order."""
    kinds = {kind: [] for kind in collection_kinds.KINDS}
    for entry in entries:
        text, attribution = collection_mix.split_entry(entry)
        kinds[collection_kinds.kind(text, attribution)].append(entry)
    return kinds


def write_collection(path, entries):
    """Writes the file whole or not at all."""
    with open(path + ".new", "w", encoding="utf-8") as stream:
        stream.writelines(entry + "\n%\n" for entry in entries)
    os.replace(path + ".new", path)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: split_collection.py COLLECTION DIRECTORY\n")
        return 2
    collection, directory = sys.argv[1:]
    try:
        kinds = split(collection_mix.read_text_collection(collection))
        os.makedirs(directory, exist_ok=True)
        for kind, entries in kinds.items():
            write_collection(os.path.join(directory, kind), entries)
    except (OSError, UnicodeDecodeError) as error:
        sys.stderr.write("split_collection.py: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
