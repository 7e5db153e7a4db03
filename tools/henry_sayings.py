"""Reads the sayings of Matthew Henry's Concise Commentary on the Whole Bible
from Debian's sword-comm-mhcc package.

The package is a SWORD "zCom" module, kept in the same three files a
testament as the Bible's text (see kjv_verses.py), and read the same way;
many verses of a passage point to the one comment, which is read once. A
comment is prose about its passage; a sentence of it is a candidate when it is
50 to 220 characters, opens with a capital and ends with ".", "!" or "?", and
has no digit (a verse's number), bracket or quotation mark, and only ASCII.
The rules then judge it as a citation, and it is offered only when it fails
none of them but length, or a reader passed it (see readings.py): most of the
commentary is about its passage ("Elihu shows that Job ..."), and only its
general sayings stand alone ("Satan teaches men first to doubt, and then to
deny."). Each is attributed "Matthew Henry, Concise Commentary".
"""

import os
import re

from candidate import Candidate
from kjv_verses import entries

MIN_LENGTH, MAX_LENGTH = 50, 220
MODULE = os.path.join("modules", "comments", "zcom", "mhcc")
AUTHOR = "Matthew Henry, Concise Commentary"
# Markup whose content goes with it: headings, the outline's tables, the
# "Verses 1-6" marks, notes.
DROPPED_RE = re.compile(r"<(title|table|hi|note)\b[^>]*?(?<!/)>.*?</\1>", re.S)
TAG_RE = re.compile(r"<[^>]*>")
SENTENCE_END_RE = re.compile(r"(?<=[.!?])\s+(?=[A-Z])")
REFUSED_RE = re.compile(r"[0-9()\[\]\"]")


def comments(directory):
    """The texts of the commentary's comments, each once, in the Bible's order.
    `directory` is the SWORD library's root (".../usr/share/sword")."""
    module = os.path.join(directory, MODULE)
    seen = set()
    for testament in ("ot", "nt"):
        for text in entries(module, testament):
            if text and text not in seen:
                seen.add(text)
                yield text


def sentences(comment):
    """The sentences of a comment, without its markup."""
    text = TAG_RE.sub(" ", DROPPED_RE.sub(" ", comment)).replace("\u2019", "'")
    return SENTENCE_END_RE.split(" ".join(text.split()))


def acceptable(sentence):
    return (MIN_LENGTH <= len(sentence) <= MAX_LENGTH and re.match(r"[A-Z]", sentence) is not None
            and re.search(r"[.!?]$", sentence) is not None and sentence.isascii()
            and not REFUSED_RE.search(sentence))


def read_candidates(directory):
    """Every acceptable sentence, each once, in the commentary's order."""
    found, seen = [], set()
    for comment in comments(directory):
        for sentence in sentences(comment):
            if acceptable(sentence) and sentence not in seen:
                seen.add(sentence)
                found.append(Candidate([sentence], sentence, AUTHOR, source="henry",
                                       flawless_only=True))
    return found
