"""The verdicts of people who read the candidates one by one (data/readings).

Rules judge a text by its words; a reader judges whether it stands alone and
is worth meeting alone, which no rule here can. Each line of data/readings is

    KEY VERDICT [TEXT]

where KEY is the first 16 hex digits of the SHA-256 of the candidate's text
as its source gives it (on one line, see `key`), and VERDICT one of

    G  worth reading on its own;
    R  readable: whole and clear alone, but ordinary;
    P  poor: needs its context, a fragment, a definition or technical
       example, a spelling fault, an attribution short of a full name, or
       offensive;
    D  doubted: readable to a first reader, poor to a second, strict one
       (a second reading was given to the readable citations of the
       dictionary, whose usage examples lean on their book most often);
    T  a certain slip in an otherwise readable text: TEXT is the text as it
       should read, verse lines joined with " / ".

The last line for a key counts, so that a second reading overrides the
first. A candidate no one has read keeps the rules' judgement alone, between
the readable and the poor.
"""

import hashlib
import os
import re

PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "readings")
VERDICTS = ("G", "R", "D", "P", "T")
LINE_RE = re.compile(r"([0-9a-f]{16}) ([GRDPT])(?: (.+))?$")
# The order in which verdicts are taken; an unread candidate ("") comes
# after every readable one, and a doubted one after it, before the poor.
TIERS = {"G": 0, "R": 1, "T": 1, "": 2, "D": 3, "P": 4}


def key(flat):
    """The key of a text on one line."""
    return hashlib.sha256(flat.encode("utf-8")).hexdigest()[:16]


def read_readings(path=PATH):
    """{key: (verdict, mended text or None)}; raises ValueError on a malformed line."""
    readings = {}
    with open(path, encoding="utf-8") as stream:
        for number, line in enumerate(stream, 1):
            match = LINE_RE.match(line.rstrip("\n"))
            if not match or (match.group(2) == "T") != (match.group(3) is not None):
                raise ValueError("%s:%d: not KEY VERDICT [TEXT]: %r" % (path, number, line))
            readings[match.group(1)] = (match.group(2), match.group(3))
    return readings


def apply_readings(candidates, readings):
    """Gives each candidate its verdict and mends the slips a reader found;
    returns how many candidates were read."""
    read = 0
    for candidate in candidates:
        verdict, mended = readings.get(key(candidate.flat), ("", None))
        candidate.verdict = verdict
        if verdict:
            read += 1
        if mended is not None:
            candidate.lines = mended.split(" / ")
            candidate.flat = " ".join(candidate.lines)
    return read
