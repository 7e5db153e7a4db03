"""Reads the verses of the King James Bible from Debian's sword-text-kjv package.

The package is a SWORD "zText" module, read here with zlib alone. Each
testament is three files: a block index ".bzs" of little-endian 32-bit
(offset, size, unpacked size) per zlib block in ".bzz", and a verse index
".bzv" of 32-bit block, 32-bit offset and 16-bit size per entry, in the order
of the versification. Besides the verses, the entries hold the testament's,
each book's and each chapter's headings; a book's heading carries
`<div type="book" osisID="Prov" sID=...>` and a chapter's
`<chapter osisID="Prov.15" sID=...>`, which is how they are told apart here,
and the count of chapters read is checked against each book's.

A verse is written without its OSIS markup: Strong's numbers (`<w lemma>`)
and the added words' marks (`<transChange>`) leave their words, while notes,
titles and paragraph marks go. Only the books in BOOKS are read: the verses
of the wisdom books are ranked as the citations are (those of Proverbs 10-29,
the collections of single sayings, stand alone whatever the rules say), and
those of the other books (Psalms, Job, Isaiah, the Gospels, the Epistles) are
offered only when they fail no rule or a reader passed them (see
readings.py), as a complete saying. A verse is a
candidate when it is 40 to 400 characters long, opens with a capital, ends
with ".", "!" or "?", has balanced brackets and no "Selah" (a psalm's
musical mark, which joins two sayings in one verse); it is attributed "The
Bible, Proverbs 15:1".
"""

import os
import re
import struct
import zlib

from attributions import BIBLE_CHAPTERS
from candidate import Candidate

MIN_LENGTH, MAX_LENGTH = 40, 400
MODULE = os.path.join("modules", "texts", "ztext", "engKJV2006eb")
# The books whose verses are offered, by their OSIS names: the wisdom books,
# and books whose verses are offered only when they fail no ranking rule.
WISDOM_BOOKS = {"Prov": "Proverbs", "Eccl": "Ecclesiastes"}
OTHER_BOOKS = {
    "Job": "Job", "Ps": "Psalms", "Song": "Song of Solomon", "Isa": "Isaiah",
    "Matt": "Matthew", "Mark": "Mark", "Luke": "Luke", "John": "John", "Rom": "Romans",
    "1Cor": "1 Corinthians", "2Cor": "2 Corinthians", "Gal": "Galatians", "Eph": "Ephesians",
    "Phil": "Philippians", "Col": "Colossians", "1Thess": "1 Thessalonians",
    "1Tim": "1 Timothy", "2Tim": "2 Timothy", "Heb": "Hebrews", "Jas": "James",
    "1Pet": "1 Peter", "1John": "1 John"}
BOOKS = dict(WISDOM_BOOKS, **OTHER_BOOKS)
# Every book by its OSIS name, in the Bible's order, for checking references.
ALL_BOOKS = dict(zip(
    ("Gen Exod Lev Num Deut Josh Judg Ruth 1Sam 2Sam 1Kgs 2Kgs 1Chr 2Chr Ezra Neh Esth Job Ps "
     "Prov Eccl Song Isa Jer Lam Ezek Dan Hos Joel Amos Obad Jonah Mic Nah Hab Zeph Hag Zech Mal "
     "Matt Mark Luke John Acts Rom 1Cor 2Cor Gal Eph Phil Col 1Thess 2Thess 1Tim 2Tim Titus Phlm "
     "Heb Jas 1Pet 2Pet 1John 2John 3John Jude Rev").split(), BIBLE_CHAPTERS))
# Proverbs 10-29, the collections of single sayings: each verse stands alone.
SAYINGS = ("Proverbs", 10, 29)

BOOK_RE = re.compile(r'<div [^>]*osisID="([A-Za-z0-9]+)"[^>]*sID=[^>]*type="book"')
CHAPTER_RE = re.compile(r'<chapter [^>]*osisID="[A-Za-z0-9]+\.(\d+)"[^>]*sID=')
# Markup whose content goes with it.
DROPPED_RE = re.compile(r"<(note|title)\b[^>]*?(?<!/)>.*?</\1>", re.S)
TAG_RE = re.compile(r"<[^>]*>")


def entries(directory, testament):
    """The texts of a testament's index entries, in order."""
    def read(ending):
        with open(os.path.join(directory, testament + "." + ending), "rb") as stream:
            return stream.read()
    block_index, verse_index, data = read("bzs"), read("bzv"), read("bzz")
    blocks = [struct.unpack_from("<III", block_index, at)
              for at in range(0, len(block_index) - 11, 12)]
    unpacked = {}
    for at in range(0, len(verse_index) - 9, 10):
        block, offset, size = struct.unpack_from("<IIH", verse_index, at)
        if size == 0:
            yield ""
            continue
        if block not in unpacked:
            start, length, _ = blocks[block]
            unpacked[block] = zlib.decompress(data[start:start + length])
        yield unpacked[block][offset:offset + size].decode("utf-8")


def plain_text(markup):
    """A verse without its markup, notes and paragraph marks."""
    text = TAG_RE.sub("", DROPPED_RE.sub("", markup))
    text = text.replace("\u00b6", "").replace("\u2019", "'")
    return " ".join(text.split())


def read_verses(directory, books=None):
    """(book, chapter, verse, text) of every verse of `books` (OSIS name to
    name; BOOKS by default), each book checked for its count of chapters.

    `directory` is the SWORD library's root (".../usr/share/sword").
    """
    books = BOOKS if books is None else books
    module = os.path.join(directory, MODULE)
    verses = []
    chapters = {}
    for testament in ("ot", "nt"):
        book = chapter = verse = None
        for text in entries(module, testament):
            heading = BOOK_RE.search(text)
            if heading:
                book, chapter = heading.group(1), None
                continue
            opening = CHAPTER_RE.search(text)
            if opening:
                chapter, verse = int(opening.group(1)), 0
                if book in books:
                    chapters[book] = chapter
                continue
            if book in books and chapter is not None:
                verse += 1
                verses.append((books[book], chapter, verse, plain_text(text)))
    for osis, name in books.items():
        if chapters.get(osis) != BIBLE_CHAPTERS[name]:
            raise ValueError("%s: %s chapters read, %d expected"
                             % (name, chapters.get(osis), BIBLE_CHAPTERS[name]))
    return verses


def acceptable(text):
    if not (MIN_LENGTH <= len(text) <= MAX_LENGTH):
        return False
    if not re.match(r"[A-Z]", text) or not re.search(r"[.!?]$", text):
        return False
    # "Selah", a psalm's musical mark, joins two verses in one.
    return text.count("(") == text.count(")") and text.isascii() and "Selah" not in text


def read_candidates(directory, books=None):
    """Every acceptable verse of `books` (BOOKS by default), in the Bible's order."""
    wisdom = set(WISDOM_BOOKS.values())
    return [Candidate([text], text, "The Bible, %s %d:%d" % (book, chapter, verse), source="kjv",
                      flawless_only=book not in wisdom,
                      standalone=book == SAYINGS[0] and SAYINGS[1] <= chapter <= SAYINGS[2])
            for book, chapter, verse, text in read_verses(directory, books) if acceptable(text)]
