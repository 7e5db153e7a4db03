"""Reads the definitions of Debian's dict-jargon package: the Jargon File 4.4.7.

The File is the hackers' own dictionary of their slang, and many of its
definitions are jokes for people who live at a terminal ("benchmark, n. An
inaccurate measure of computer performance."). An entry is its headword on a
line of its own, the pronunciation and part of speech on the next, indented
by one space ("/bay't@/, n."), then paragraphs indented by four. The first
sense is the first paragraph, after its "1." and its bracketed note of origin
or register ("[techspeak]", "[from the Unix null device ...]"); its cross
references ("{bit bucket}") are written as plain words.

A definition is offered when that paragraph, or its first sentence, is 20 to
300 characters with the headword, ends with ".", "!" or "?", and is ASCII
once the File's curly quotes are written straight; one that sends the reader
elsewhere ("See {foo}", "Syn. {bar}") or is only a pointer ("Abbreviation
for ...") is left out. Whether it stands alone as a joke or a saying is for
a reader (data/readings): only definitions a reader found worth reading or
readable are taken.

The File asks to be cited with its version, as "Jargon File 4.4.7"; its
entries are the work of many hackers over thirty years and name no single
author, so the attribution is the File's own name and version (AUTHOR).
"""

import gzip
import os
import re

from candidate import Candidate

AUTHOR = "The Jargon File 4.4.7"
MIN_LENGTH, MAX_LENGTH = 20, 300
BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
STRAIGHT = {"\u201c": '"', "\u201d": '"', "\u2018": "'", "\u2019": "'", "\u2014": "--",
            "\u2013": "-", "\u00b7": "", "\u00b4": "'", "\u2026": "..."}
PART_OF_SPEECH_RE = re.compile(r"(?:^\s*|, *)((?:n|v|vi|vt|adj|adv|interj|pl|prep|conj|pron|"
                               r"excl|imp)\.(?:(?:,| or|/) *(?:n|v|vi|vt|adj|adv|interj|pl)\.)*)")
# A note of origin or register at the start: "[techspeak]", "[from ...]".
OPENING_NOTE_RE = re.compile(r"^\[[^\[\]]*\]\s*")
CROSS_REFERENCE_RE = re.compile(r"\{\s*([^{}]*?)\s*\}")
POINTER_RE = re.compile(r"(?i)^(?:see|also|syn\.|abbreviation|acronym|abbrev|same as|variant|"
                        r"alternate|contraction|common abbreviation|obs\.|var\.|\[?obs)\b"
                        r"|\bsee (?:also )?\{|\bq\.v\.|^=|\bsense \d")
# A closing pointer to other entries means nothing outside the File: "See bit bucket."
POINTER_TAIL_RE = re.compile(r"\s+(?:See|Compare|Oppose|Contrast|Cf\.|Syn\.|Antonym:?|Also called"
                             r"|Also spelled|Also)\b[^.!?]*[.!?]$")
SENTENCE_END_RE = re.compile(r"(?<=[.!?])[\"')]*(?= +[\"'(]?[A-Z])")
ABBREVIATION_RE = re.compile(r"(?:\b(?:esp|e\.g|i\.e|etc|vs|cf|Dr|Mr|St|poss|prob|orig|usu|"
                             r"approx|Inc|Ltd|Corp|no)|\b[A-Z])\.$")


def decode_number(text):
    """A dictd index number: base 64, most significant digit first."""
    value = 0
    for ch in text:
        value = value * 64 + BASE64.index(ch)
    return value


def read_entries(directory):
    """The entries' texts in the order they stand in the data file."""
    with gzip.open(os.path.join(directory, "jargon.dict.dz")) as stream:
        data = stream.read()
    spans = set()
    with open(os.path.join(directory, "jargon.index"), encoding="utf-8") as stream:
        for line in stream:
            word, offset, length = line.rstrip("\n").split("\t")
            if not word.startswith("00"):
                spans.add((decode_number(offset), decode_number(length)))
    return [data[offset:offset + length].decode("utf-8") for offset, length in sorted(spans)]


def straighten(text):
    for curly, straight in STRAIGHT.items():
        text = text.replace(curly, straight)
    return text


def parts(entry):
    """(headword, part of speech or "", first paragraph on one line)."""
    lines = entry.split("\n")
    while lines and not lines[0].strip():
        lines.pop(0)
    if len(lines) < 2:
        return None
    headword = lines[0].strip()
    match = PART_OF_SPEECH_RE.search(lines[1])
    pos = match.group(1).replace(" ", "") if match and lines[1].startswith(" ") else ""
    paragraph, started = [], False
    for line in lines[2:]:
        if not line.strip():
            if started:
                break
            continue
        started = True
        paragraph.append(line.strip())
    return headword, pos, " ".join(" ".join(paragraph).split())


def first_sentence(text):
    start = 0
    for end in SENTENCE_END_RE.finditer(text):
        if not ABBREVIATION_RE.search(text[start:end.start()].rstrip("\"')")):
            return text[:end.end()].strip()
    return text


def definition(entry):
    """The entry's first sense written as a quotation, or None."""
    found = parts(entry)
    if not found:
        return None
    headword, pos, paragraph = found
    paragraph = straighten(paragraph)
    paragraph = re.sub(r"^1\.\s*", "", paragraph)
    paragraph = OPENING_NOTE_RE.sub("", paragraph)
    paragraph = CROSS_REFERENCE_RE.sub(r"\1", paragraph)
    while True:
        shorter = POINTER_TAIL_RE.sub("", paragraph)
        if shorter == paragraph:
            break
        paragraph = shorter
    if not paragraph or POINTER_RE.search(paragraph):
        return None
    # "benchmark, n. An inaccurate ..."; a headword that is a saying ends with its own stop.
    if pos:
        head = "%s, %s" % (headword, pos)
    else:
        head = headword if headword[-1] in ".!?" else headword + ":"
    for text in ("%s %s" % (head, paragraph), "%s %s" % (head, first_sentence(paragraph))):
        if acceptable(text):
            return text
    return None


def acceptable(text):
    if not (MIN_LENGTH <= len(text) <= MAX_LENGTH) or not text.isascii():
        return False
    if not re.search(r"[.!?][\"')]*$", text):
        return False
    return not (text.count('"') % 2 or text.count("(") != text.count(")")
                or re.search(r"[\[\]{}]", text))


def read_candidates(directory):
    """Every acceptable definition."""
    found = []
    for entry in read_entries(directory):
        text = definition(entry)
        if text:
            found.append(Candidate([text], text, AUTHOR, source="jargon"))
    return found
