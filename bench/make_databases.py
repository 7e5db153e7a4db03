#!/usr/bin/env python3
"""Writes the benchmark databases into the directory given as argument.

collection/       15598 quotations, about 4% of them 160 characters or longer,
                  with an index on length (as quip-db builds them)
collection-noindex/  the same without the index
one-long/ and one-long-noindex/  exactly one quotation of 1000 characters
outside/ and outside-noindex/  the collection plus 1,000,000 rows of 500
                  characters whose ids lie outside the quotation numbers
"""
import os
import random
import re
import sqlite3
import sys

# The schema, the index and the count as the programs' contract states them.
CONTRACT = open(os.path.join(os.path.dirname(__file__), "..", "src", "shared",
                             "contract.h")).read()


def contract_text(name):
    value = re.search(name + r" =\s*((?:\s*\"[^\"]*\")+);", CONTRACT).group(1)
    return "".join(re.findall(r'"([^"]*)"', value))


SCHEMA = contract_text("kCanonicalSchema")
LENGTH_INDEX = contract_text("kLengthIndexSchema")
COUNT = int(re.search(r"kQuotationCount = (\d+);", CONTRACT).group(1))


OUTSIDE = 1_000_000


def write(path, lengths, index, outside=0):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute(SCHEMA)
    db.executemany("INSERT INTO fortunes VALUES (?, ?, ?)",
                   ((i + 1, "x" * n, n) for i, n in enumerate(lengths)))
    # Short texts: the store reads the stored length, not the text.
    db.executemany("INSERT INTO fortunes VALUES (?, 'x', 500)",
                   ((COUNT + 1 + i,) for i in range(outside)))
    if index:
        db.execute(LENGTH_INDEX)
    db.commit()
    db.close()


def main():
    out = sys.argv[1]
    rng = random.Random(1913)
    lengths = [rng.randint(160, 400) if rng.random() < 0.04 else rng.randint(50, 159)
               for _ in range(COUNT)]
    one = [100] * COUNT
    one[rng.randrange(COUNT)] = 1000
    for name, data in (("collection", lengths), ("one-long", one)):
        write(os.path.join(out, name, "fortunes.db"), data, True)
        write(os.path.join(out, name + "-noindex", "fortunes.db"), data, False)
    write(os.path.join(out, "outside", "fortunes.db"), lengths, True, OUTSIDE)
    write(os.path.join(out, "outside-noindex", "fortunes.db"), lengths, False, OUTSIDE)


if __name__ == "__main__":
    main()
