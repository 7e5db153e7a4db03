"""Reads the literary citations of Debian's dict-gcide package as candidates.

The dictionary's literary citations are indented blocks ending in an
attribution ("--Shak.") and followed by a source line. Only blocks whose
source line is "[1913 Webster]" or "[Webster 1913 Suppl.]" are taken: the
rest are later additions with other owners. A citation is a candidate when it

  * starts with a capital letter and ends with ".", "!" or "?",
  * has no ". . ." elision, no leftover markup or unknown characters, no "?"
    standing for a lost letter, and balanced quotes and brackets,
  * is 20 to 400 characters long (one under 40 comes in only when a reader
    passed it, see build_collection.py),
  * has every word among the dictionary's headwords, allowing the common
    English endings, or used three times or more in the dictionary (this
    catches most typos; a capitalised word passes as a name only when it is
    that common), and
  * has an attribution.

Each candidate carries the headword's sense it illustrates, so that the
ranking can tell a technical, legal, obsolete or rare sense.
"""

import gzip
import os
import re
import textwrap
import unicodedata

from attributions import (AUTHOR_ERRATA, AUTHORS, BIBLE_BOOKS, BIBLE_CHAPTERS,
                          BIBLE_ERRATA, BOTANIST_GRAY, FULL_NAMES, SCIENCE_OF_ASA_GRAY)
from candidate import Candidate

SOURCES = ("[1913 Webster]", "[Webster 1913 Suppl.]")
MIN_LENGTH, MAX_LENGTH = 20, 400
WIDTH = 72
# The dictionary fills its lines up to this column.
DICTIONARY_WIDTH = 64

ROMAN = {"i": 1, "v": 5, "x": 10, "l": 50, "c": 100}
ENDINGS = ("s", "es", "ed", "d", "ing", "eth", "th", "est", "st", "er", "r", "ly",
           "ness", "'s", "'d", "n", "en", "ies", "ied", "ier", "iest", "ily")


def roman_to_int(text):
    total, previous = 0, 0
    for ch in reversed(text.lower()):
        value = ROMAN.get(ch)
        if value is None:
            return None
        total = total - value if value < previous else total + value
        previous = max(previous, value)
    return total


BIBLE_RE = re.compile(r"^((?:[12] )?[A-Z][a-z]+\.?) ([ivxlc]+)\. (\d+)\.$")


def bible_reference(attribution):
    match = BIBLE_RE.match(BIBLE_ERRATA.get(attribution, attribution))
    if not match or match.group(1) not in BIBLE_BOOKS:
        return None
    book = BIBLE_BOOKS[match.group(1)]
    chapter = roman_to_int(match.group(2))
    if not chapter or chapter > BIBLE_CHAPTERS[book]:
        return "The Bible, " + book
    return "The Bible, %s %d:%s" % (book, chapter, match.group(3))


TITLES = {"Sir": "Sir", "Bp.": "Bishop", "Abp.": "Archbishop", "Ld.": "Lord",
          "Lord": "Lord", "Dr.": "Dr.", "Prof.": "Professor", "Mrs.": "Mrs.",
          "Lady": "Lady", "Card.": "Cardinal", "Dean": "Dean"}
NAME_RE = re.compile(r"^(?:(Sir|Bp\.|Abp\.|Ld\.|Lord|Dr\.|Prof\.|Mrs\.|Lady|Card\.|Dean) )?"
                     r"((?:[A-Z]\. )*)((?:[A-Z][a-z]+|[A-Z]'[A-Z][a-z]+)(?: [A-Z][a-z]+)?)\.?$")


def author_name(attribution, labels=()):
    """The author written out, or None to skip the citation.

    `labels` are the field labels of the sense the citation illustrates.
    """
    attribution = " ".join(decode_markup(attribution).split()).replace("Sir. ", "Sir ")
    bible = bible_reference(attribution)
    if bible:
        return bible
    # The longest leading run of words that the table knows: "Shak. Hen. V."
    words = attribution.split()
    for size in range(len(words), 0, -1):
        prefix = " ".join(words[:size]).rstrip(",;")
        for key in (prefix, prefix + "."):
            if key == "Gray." and any(label in SCIENCE_OF_ASA_GRAY for label in labels):
                return BOTANIST_GRAY
            if key in AUTHORS:
                return AUTHORS[key]
    # A name of the common shapes: "J. H. Newman.", "Bp. Fell.", "Huxley, 1870."
    head = attribution.split(",", 1)[0].strip()
    match = NAME_RE.match(head if head.endswith(".") or "," in attribution else head + ".")
    if match:
        title, initials, surname = match.groups()
        parts = ([TITLES[title]] if title else []) + ([initials.strip()] if initials else [])
        name = " ".join(parts + [surname])
        return FULL_NAMES.get(name, name)
    return None


def read_dictionary(directory):
    with gzip.open(os.path.join(directory, "gcide.dict.dz"), "rt", encoding="utf-8",
                   errors="replace") as stream:
        return stream.read().split("\n")


def read_headwords(directory):
    words = set()
    with open(os.path.join(directory, "gcide.index"), encoding="utf-8",
              errors="replace") as stream:
        for line in stream:
            headword = line.split("\t", 1)[0]
            for word in headword.lower().split():
                words.add(word)
    return words


VERB_LINE_RE = re.compile(r"^([A-Za-z][\w'-]*) \\[^\\]*\\,? *(?:\([^)]*\),? *)?v\. [it]\.")


def read_verbs(lines):
    """The headwords the dictionary gives as verbs, in lower case."""
    return {m.group(1).lower() for m in map(VERB_LINE_RE.match, lines) if m}


def read_frequent_words(lines, times=3):
    """Words used at least `times` times in the dictionary's text, in their case."""
    counts = {}
    for line in lines:
        for word in re.findall(r"[A-Za-z']+", line):
            counts[word] = counts.get(word, 0) + 1
    return {word for word, n in counts.items() if n >= times}


def known_word(word, headwords):
    word = "".join(ch for ch in unicodedata.normalize("NFD", word)
                   if not unicodedata.combining(ch))
    if word in headwords:
        return True
    for ending in ENDINGS:
        if word.endswith(ending) and len(word) > len(ending) + 1:
            stem = word[: -len(ending)]
            if ending.startswith("i"):
                stem += "y"
            if stem in headwords or stem + "e" in headwords:
                return True
            if len(stem) > 2 and stem[-1] == stem[-2] and stem[:-1] in headwords:
                return True
    return False


def split_attribution(block):
    """(text lines, attribution) of a citation block, or None without one."""
    # The attribution starts at the last "--" after a blank that a capital or a
    # digit follows ("--Shak.", "--1 Sam. ii. 3."); its wrapped rest stands
    # far to the right.
    where = None
    for n, line in enumerate(block):
        match = re.search(r"(?:^|\s)--([A-Z0-9].*)$", line)
        if match:
            where = (n, match)
    if where is None:
        return None
    n, match = where
    attribution = [match.group(1).strip()]
    for extra in block[n + 1:]:
        if len(extra) - len(extra.lstrip()) < 30:
            return None
        attribution.append(extra.strip())
    text_lines = block[:n]
    head = block[n][: match.start()].rstrip()
    if head.strip():
        text_lines.append(head)
    if not text_lines:
        return None
    return text_lines, " ".join(attribution)


# An entry's first line: "Being \Be"ing\, n." at the left margin.
HEADWORD_LINE_RE = re.compile(r"^\S[^\\]*\\[^\\]*\\")
# A numbered sense, "   2. That which exists", or a lettered one, "(b)".
SENSE_LINE_RE = re.compile(r"^ {2,6}(?:\d+\.|\([a-z]\))\s")
# A field label opening a numbered sense: "   4. (Bot.) Suddenly terminating".
FIELD_LABEL_RE = re.compile(r"^ {2,6}\d+\. \(([A-Z][^()]{1,24})\)")
# A usage label closing a definition, "[Obs.]", "[R.]", "[Obs. or R.]".
USAGE_LABEL_RE = re.compile(r"\[(Obs|R|Rare|Archaic|Obsoles)\b[^\]]{0,20}\]")
# Labels that mark a manner of speaking rather than a field.
NOT_FIELDS = {"Fig.", "Poetic", "Poet.", "Colloq.", "Script.", "Familiar"}


def read_field_labels(lines, times=5):
    """The dictionary's field labels: those opening a numbered sense `times` times or more."""
    counts = {}
    for line in lines:
        match = FIELD_LABEL_RE.match(line)
        if match:
            counts[match.group(1)] = counts.get(match.group(1), 0) + 1
    return {label for label, n in counts.items() if n >= times and label not in NOT_FIELDS}


def sense_labels(sense, field_labels):
    """The field labels and the usage labels in a sense's definition text."""
    fields = tuple(label for label in re.findall(r"\(([A-Z][^()]{1,24})\)", sense)
                   if label in field_labels)
    usage = tuple(m.group(1) for m in USAGE_LABEL_RE.finditer(sense))
    return fields, usage


def citation_blocks(lines):
    """Yields (text lines, attribution, sense) for every citation with a wanted source.

    Citations are indented blocks after a blank line; several may stand one
    after another, blank-separated, before the one source line they share.
    `sense` is the definition the citation illustrates: the text since the
    entry's first line or its latest numbered sense.
    """
    i = 0
    count = len(lines)
    pending = []
    sense = ""
    while i < count:
        if lines[i].strip() or i + 1 >= count:
            line = lines[i]
            if HEADWORD_LINE_RE.match(line) or SENSE_LINE_RE.match(line):
                sense = line
            elif not line.strip().startswith("["):
                sense += "\n" + line
            pending = []
            i += 1
            continue
        start = i + 1
        end = start
        while end < count and lines[end].startswith("        ") and lines[end].strip():
            end += 1
        if end == start or end >= count:
            pending = []
            i = max(end, i + 1)
            continue
        citation = split_attribution(lines[start:end])
        if lines[end].strip().startswith(SOURCES):
            for found in pending + ([citation] if citation else []):
                yield found + (sense,)
            pending = []
        elif not lines[end].strip() and citation:
            pending.append(citation)
        else:
            pending = []
        i = end


def is_verse(text_lines):
    """Verse when each line begins a capital and some break does not fill the line."""
    if len(text_lines) < 2:
        return False
    stripped = [line.strip() for line in text_lines]
    if not all(re.match(r"[\"'(]*[A-Z]", line) for line in stripped[1:]):
        return False
    for line, following in zip(text_lines, stripped[1:]):
        if len(line) + 1 + len(following.split()[0]) <= DICTIONARY_WIDTH:
            return True
    return False


# The dictionary's codes for accented letters: ['e] is e-acute, ["u] u-umlaut.
ACCENTS = {"'": "\u0301", "`": "\u0300", "^": "\u0302", '"': "\u0308", "~": "\u0303",
           ",": "\u0327"}
LIGATURES = {"[ae]": "\u00e6", "[AE]": "\u00c6", "[oe]": "\u0153", "[OE]": "\u0152"}
ACCENT_RE = re.compile(r"\[([\'`^\"~,])([A-Za-z])\]")
# An editor's insertion such as "[Don Armado]" is text; other brackets are markup.
INSERTION_RE = re.compile(r"\[([A-Za-z][A-Za-z ,.']*[A-Za-z.])\]")


def decode_markup(line):
    for code, letter in LIGATURES.items():
        line = line.replace(code, letter)
    line = ACCENT_RE.sub(
        lambda m: unicodedata.normalize("NFC", m.group(2) + ACCENTS[m.group(1)]), line)
    return INSERTION_RE.sub(lambda m: "[" + m.group(1) + "]" if len(m.group(1)) > 3
                            else m.group(0), line)


# Typing slips of the dictionary whose reading is certain, mended: whole words.
TEXT_ERRATA = {
    "againts": "against", "accomodation": "accommodation", "thier": "their", "litle": "little",
    "commision": "commission", "frequenty": "frequently", "ocasions": "occasions",
    "capitain": "captain", "inhabitans": "inhabitants", "tennant": "tenant", "joi": "joy",
    "og": "of", "pf": "of", "dotn": "doth", "rai ment": "raiment", "warrier": "warrior",
    "begining": "beginning", "purpos": "purpose",
}
TEXT_ERRATA_RE = re.compile(r"(?<![\w'])(%s)(?![\w'])" % "|".join(
    re.escape(wrong) for wrong in sorted(TEXT_ERRATA, key=len, reverse=True)))
# The dictionary sets contractions apart: "I 'll", "He 's", "'t was".
SPACED_CONTRACTION_RE = re.compile(r"(?<=[A-Za-z]) '(ll|s|d|re|ve|m|st)\b")
SPACED_IT_RE = re.compile(r"(?<![\w'])'([Tt]) (was|is|were|would|will)\b")


def mend_slips(line):
    """A line with the dictionary's certain typing slips and spaced contractions mended."""
    line = TEXT_ERRATA_RE.sub(lambda m: TEXT_ERRATA[m.group(1)], line)
    line = SPACED_CONTRACTION_RE.sub(r"'\1", line)
    return SPACED_IT_RE.sub(r"'\1\2", line)


def logical_lines(text_lines):
    """The citation's lines as written: one per verse line, or one line of prose."""
    text_lines = [decode_markup(line) for line in text_lines]
    if is_verse(text_lines):
        return [mend_slips(" ".join(line.split())) for line in text_lines]
    return [mend_slips(" ".join(" ".join(line.split()) for line in text_lines))]


def format_text(lines):
    """The text wrapped at WIDTH columns; verse keeps its lines and indents their rest."""
    if len(lines) > 1:
        out = []
        for line in lines:
            out.extend(textwrap.wrap(line, WIDTH, subsequent_indent="  ") or [""])
        return "\n".join(out)
    return "\n".join(textwrap.wrap(lines[0], WIDTH, break_on_hyphens=False))


MARKUP = re.compile(r"[{}<>\\*|_~^`#@$=+\u00a0\ufffd]|\s\?|\?\?|\w\?\w|\"\"|\[(?![A-Za-z]{2})")


def acceptable(flat, words):
    """Whether a citation's text, on one line, is whole and spelt as the dictionary spells."""
    headwords, frequent = words
    if not (MIN_LENGTH <= len(flat) <= MAX_LENGTH):
        return False
    if not re.match(r"[\"']?[A-Z]", flat) or not re.search(r"[.!?][\"')]*$", flat):
        return False
    if ". ." in flat or ".." in flat or MARKUP.search(flat):
        return False
    if flat.count('"') % 2 or flat.count("(") != flat.count(")"):
        return False
    if flat.count("[") != flat.count("]"):
        return False
    for word in re.findall(r"[\w']+", flat):
        word = word.strip("'")
        if not word or word.isdigit():
            continue
        if word.islower():
            if not known_word(word, headwords) and word not in frequent:
                return False
        elif word[0].isupper() and word[1:].islower():
            # A capitalised word is a known word opening a sentence or a line,
            # or a name the dictionary uses often; a typo is neither.
            if not known_word(word.lower(), headwords) and word not in frequent:
                return False
    return True


def read_candidates(directory):
    """Every acceptable citation, the headwords and the verbs among them."""
    lines = read_dictionary(directory)
    headwords = read_headwords(directory)
    words = (headwords, read_frequent_words(lines))
    field_labels = read_field_labels(lines)
    found = []
    for text_lines, attribution, sense in citation_blocks(lines):
        fields, usage = sense_labels(sense, field_labels)
        author = author_name(attribution, fields)
        if author is None:
            continue
        lines_as_written = logical_lines(text_lines)
        flat = " ".join(lines_as_written)
        if not acceptable(flat, words):
            continue
        author = next((right for opening, right in AUTHOR_ERRATA.items()
                       if flat.startswith(opening)), author)
        found.append(Candidate(lines_as_written, flat, author, fields, usage))
    return found, headwords, read_verbs(lines)
