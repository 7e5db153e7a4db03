"""The record every source of the collection gives for a text it offers."""

from dataclasses import dataclass, field


@dataclass
class Candidate:
    """A text that may enter the collection, and how the ranking judged it."""

    lines: list  # the text as written: one line of prose, or the lines of verse
    flat: str  # the text on one line
    author: str  # the attribution, written out
    fields: tuple = ()  # field labels of the sense it illustrates: "Bot.", "Law"
    usage: tuple = ()  # usage labels of that sense: "Obs", "R"
    source: str = "gcide"  # where it comes from: "gcide", "devil" or "kjv"
    flawless_only: bool = False  # offered only when it fails no ranking rule
    standalone: bool = False  # a saying of its own, which no rule but length judges
    doubtful: bool = False  # its sentence rests only on verbs the tagger misread
    verdict: str = ""  # a reader's: "G", "R", "T" (mended), "D" (doubted), "P"; "" unread
    failed: set = field(default_factory=set)  # the ranking rules it fails
    lost: int = 0  # the weight those failures cost
    order: int = 0  # its place in the source, for writing in that order
