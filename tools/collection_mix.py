#!/usr/bin/env python3
"""Reports the mix of a collection as a reader meets it: counted over quip's numbers.

Usage:
    tools/collection_mix.py FILE

FILE is a built database (fortunes.db) or a plain-text collection. A
database is read row by row for the numbers 1 to 15598, so each entry counts
as often as quip can draw it. A plain-text collection is counted as
`quip-db build` would spread it: of N entries, each takes 15598 // N numbers
and the first 15598 % N one more.

The report gives the share of the numbers that are devotional, wit, written
by women and by voices after 1850 (the rules are in collection_kinds.py),
the largest shares of one author and of one work, the distinct entries, and
the share that `quip -l` accepts at its threshold of 160 (a stored length
counts the attribution line too).
"""

import os
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import collection_kinds  # noqa: E402

NUMBERS = 15598
LONG_THRESHOLD = 160
ATTRIBUTION_MARK = "\t\t-- "
TOP = 5


def split_entry(fortune):
    """(text, attribution) of a stored quotation; no attribution gives ""."""
    head, mark, attribution = fortune.rpartition("\n" + ATTRIBUTION_MARK)
    if not mark:
        return fortune, ""
    return head, attribution


def read_text_collection(path):
    """The entries of a plain-text collection, as stored: text and attribution line."""
    entries, lines = [], []
    with open(path, encoding="utf-8") as stream:
        for line in stream:
            line = line.rstrip("\n")
            if line == "%":
                if lines:
                    entries.append("\n".join(lines))
                lines = []
            else:
                lines.append(line)
    if lines:
        entries.append("\n".join(lines))
    return entries


def spread(entries, numbers=NUMBERS):
    """The stored quotation of each number, spread as `quip-db build` spreads them."""
    kept = entries[:numbers]
    if not kept:
        return []
    base, larger = divmod(numbers, len(kept))
    drawn = []
    for index, entry in enumerate(kept):
        drawn.extend([entry] * (base + (1 if index < larger else 0)))
    return drawn


def read_database(path, numbers=NUMBERS):
    """The stored quotation of each number that has a row."""
    connection = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return [row[0] for row in connection.execute(
            "SELECT fortune FROM fortunes WHERE id BETWEEN 1 AND ? ORDER BY id", (numbers,))]
    finally:
        connection.close()


def is_database(path):
    with open(path, "rb") as stream:
        return stream.read(16) == b"SQLite format 3\x00"


def mix(drawn):
    """{figure: count} over the drawn quotations, and the top authors and works."""
    counts = {"numbers": len(drawn), "distinct": len(set(drawn)), "devotional": 0, "wit": 0,
              "women": 0, "after 1850": 0, "long": 0}
    authors, works = {}, {}
    for fortune in drawn:
        text, attribution = split_entry(fortune)
        kind = collection_kinds.kind(text, attribution)
        counts["devotional"] += kind == "devotional"
        counts["wit"] += kind == "wit"
        counts["women"] += collection_kinds.is_woman(attribution)
        counts["after 1850"] += collection_kinds.is_after_1850(attribution)
        counts["long"] += len(fortune) >= LONG_THRESHOLD
        author = collection_kinds.author_of(attribution)
        work = collection_kinds.work_of(attribution)
        authors[author] = authors.get(author, 0) + 1
        works[work] = works.get(work, 0) + 1
    return counts, authors, works


def share(count, total):
    return "%5d (%4.1f%%)" % (count, 100.0 * count / total if total else 0.0)


def report(drawn, out=sys.stdout):
    counts, authors, works = mix(drawn)
    total = counts["numbers"]
    print("numbers %d, distinct entries %d" % (total, counts["distinct"]), file=out)
    for figure, label in (("devotional", "devotional"), ("wit", "humour and wit"),
                          ("women", "women writers"), ("after 1850", "voices after 1850"),
                          ("long", "quip -l at %d accepts" % LONG_THRESHOLD)):
        print("%-24s %s" % (label, share(counts[figure], total)), file=out)
    for title, table in (("authors", authors), ("works", works)):
        print("largest %s:" % title, file=out)
        for name, count in sorted(table.items(), key=lambda item: (-item[1], item[0]))[:TOP]:
            print("  %-40s %s" % (name, share(count, total)), file=out)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: collection_mix.py FILE"
                         " (a fortunes.db or a plain-text collection)\n")
        return 2
    path = sys.argv[1]
    try:
        drawn = read_database(path) if is_database(path) else spread(read_text_collection(path))
    except (OSError, UnicodeDecodeError, sqlite3.Error) as error:
        sys.stderr.write("collection_mix.py: %s: %s\n" % (path, error))
        return 1
    report(drawn)
    return 0


if __name__ == "__main__":
    sys.exit(main())
