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
deny."). Each is attributed "Matthew Henry, Concise Commentary". A sentence
that is mostly the Bible's words is the Bible's, not his ("What is a man
profited, if he gain the whole world, and lose his own soul?"): one whose
words lie, for SCRIPTURE_SHARE or more, in runs of QUOTED_RUN words that
some verse of the King James text holds is left out.
"""

import os
import re

from candidate import Candidate
from kjv_verses import BOOK_RE, CHAPTER_RE, entries, plain_text
from kjv_verses import MODULE as BIBLE_MODULE

MIN_LENGTH, MAX_LENGTH = 50, 220
MODULE = os.path.join("modules", "comments", "zcom", "mhcc")
AUTHOR = "Matthew Henry, Concise Commentary"
# Markup whose content goes with it: headings, the outline's tables, the
# "Verses 1-6" marks, notes.
DROPPED_RE = re.compile(r"<(title|table|hi|note)\b[^>]*?(?<!/)>.*?</\1>", re.S)
TAG_RE = re.compile(r"<[^>]*>")
# "St. Paul" ends no sentence.
SENTENCE_END_RE = re.compile(r"(?<=[.!?])(?<!\bSt\.)\s+(?=[A-Z])")
REFUSED_RE = re.compile(r"[0-9()\[\]\"]")
QUOTED_RUN, SCRIPTURE_SHARE = 5, 0.6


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


def words(text):
    return re.findall(r"[a-z]+", text.lower())


def bible_runs(directory):
    """Every run of QUOTED_RUN words in a verse of the King James text."""
    module = os.path.join(directory, BIBLE_MODULE)
    runs = set()
    for testament in ("ot", "nt"):
        for text in entries(module, testament):
            if text and not BOOK_RE.search(text) and not CHAPTER_RE.search(text):
                verse = words(plain_text(text))
                runs.update(tuple(verse[n:n + QUOTED_RUN])
                            for n in range(len(verse) - QUOTED_RUN + 1))
    return runs


def scripture_share(sentence, runs):
    """The share of a sentence's words that lie in runs of the Bible's words."""
    said = words(sentence)
    quoted = [False] * len(said)
    for n in range(len(said) - QUOTED_RUN + 1):
        if tuple(said[n:n + QUOTED_RUN]) in runs:
            quoted[n:n + QUOTED_RUN] = [True] * QUOTED_RUN
    return sum(quoted) / len(said) if said else 0.0


def read_candidates(directory):
    """Every acceptable sentence, each once, in the commentary's order; the
    Bible's text is read from the same SWORD library."""
    runs = bible_runs(directory)
    found, seen = [], set()
    for comment in comments(directory):
        for sentence in sentences(comment):
            if (acceptable(sentence) and sentence not in seen
                    and scripture_share(sentence, runs) < SCRIPTURE_SHARE):
                seen.add(sentence)
                found.append(Candidate([sentence], sentence, AUTHOR, source="henry",
                                       flawless_only=True))
    return found
