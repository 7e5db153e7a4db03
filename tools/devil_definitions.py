"""Reads the definitions of Debian's dict-devil package: Bierce's The Devil's Dictionary.

An entry opens with its headword and part of speech ("ABASEMENT, n.  A
decent and customary mental attitude ..."); the definition is the first
paragraph, which ends at a blank line or at the indented verse or quotation
that illustrates it. A definition is kept when it

  * is 20 to 400 characters long, headword included,
  * ends with ".", "!" or "?" (one that opens a quotation with ":" needs it),
  * has balanced quotes and parentheses, no bracketed note or cross
    reference and no letters outside ASCII,
  * does not lead into what follows it ("Following is ...", "as follows"),
  * and is not one of the few whose joke is a racial slur or stereotype.

One that is too long, or leads on, is kept as its first sentence when that
sentence passes: Bierce puts the definition first ("BIRTH, n. The first and
direst of all disasters.") and the account or verse after it.

Bierce's words are his own ("outcumbents", "nonsensus"), so no word list
judges them; the typist's slips that a reader would stumble on are mended
by a table. A definition is written as "HEADWORD, pos. Definition." with
the markup of the edition undone: underscores marking italics are dropped,
and so are the "[sic]" notes of the typist; a word broken at a line's end
is joined again.
"""

import gzip
import os
import re

from candidate import Candidate

MIN_LENGTH, MAX_LENGTH = 20, 400
AUTHOR = "Ambrose Bierce, The Devil's Dictionary"
BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

# "ABASEMENT, n.", "BABE or BABY, n.", "IMPOSTOR n.", "INFERIAE,n. [Latin]".
HEAD_RE = re.compile(r"^(?P<head>[A-Z][A-Z0-9'().-]*(?:(?: or |, | )[A-Z(][A-Z0-9'().-]*)*?)"
                     r",? ?(?P<pos>(?:n|v|adj|adv|pro|prep|conj|interj|x|v\.t|v\.i|p\.p)\."
                     r"(?: ?[a-z]+\.)*)\s+(?P<rest>.*)$")


def decode_number(text):
    """A dictd index number: base 64, most significant digit first."""
    value = 0
    for ch in text:
        value = value * 64 + BASE64.index(ch)
    return value


# The online edition's typing slips, mended: (wrong, right), whole words.
ERRATA = (
    ("ABORIGINIES", "ABORIGINES"), ("GARTHER", "GARTER"), ("wealth of power", "wealth or power"),
    ("vilifed", "vilified"), ("homocide", "homicide"), ("synposis", "synopsis"),
    ("juded", "judged"), ("beastial", "bestial"), ("harrangue", "harangue"),
    ("sawrian", "saurian"), ("are mae with", "are made with"),
    ("The basic of logic", "The basis of logic"), ("for woman who wish", "for women who wish"),
    ("PUBLISH, n.", "PUBLISH, v."), ("characterize by", "characterized by"),
    ("In diplomacy and officer", "In diplomacy an officer"),
    ("The motley worm by", "The motley worn by"), ("secure and office", "secure an office"),
    ("a method of better his", "a method of bettering his"),
    ("DISABUSE, v.t. The present", "DISABUSE, v.t. To present"),
    ("achievements that resembles", "achievements that resemble"),
    ("OVATION, n. n ancient", "OVATION, n. In ancient"), ("(an audible)", "(and audible)"),
    ("an enemy of opponent", "an enemy or opponent"), ("Little its known", "Little is known"),
    ("rubbish read to the torch", "rubbish ready to the torch"),
)
# Entries whose joke is a racial slur or a race's stereotype: not for a login banner.
LEFT_OUT = {"AFRICAN", "MINSTREL", "MULATTO", "NEGRO", "PICKANINNY", "RAZOR", "RED-SKIN"}
# A definition that leads into the verse or story after it does not stand alone.
LEADS_ON_RE = re.compile(
    r"(?i)\b(?:as follows|the following|here following|following (?:is|are|lines))\b")
# A sentence ends at ".", "!" or "?" (and any closing quote) before a space and
# a capital, but not after a title or an initial ("Dr. Jamrach", "S.J.").
SENTENCE_END_RE = re.compile(r"(?<=[.!?])[\"')]*(?= +[\"'(]?[A-Z])")
ABBREVIATION_RE = re.compile(r"(?:\b(?:Dr|Mr|Mrs|Messrs|St|Prof|Rev|Gen|Col|Capt|Hon|Mt|No|vs|viz|"
                             r"etc|i\.e|e\.g)|\b[A-Z])\.$")


def read_entries(directory):
    """The entries' texts in the order they stand in the data file."""
    with gzip.open(os.path.join(directory, "devil.dict.dz")) as stream:
        data = stream.read()
    spans = set()
    with open(os.path.join(directory, "devil.index"), encoding="utf-8") as stream:
        for line in stream:
            word, offset, length = line.rstrip("\n").split("\t")
            if not word.startswith("00"):
                spans.add((decode_number(offset), decode_number(length)))
    return [data[offset:offset + length].decode("utf-8") for offset, length in sorted(spans)]


def first_paragraph(entry):
    """The entry's opening lines, up to a blank line or an indented one."""
    paragraph = []
    for line in entry.split("\n"):
        if not line.strip() or line.startswith(" "):
            break
        line = line.strip()
        if paragraph and paragraph[-1].endswith("-") and not paragraph[-1].endswith("--"):
            paragraph[-1] += line
        else:
            paragraph.append(line)
    return " ".join(" ".join(paragraph).split())


def undo_markup(text):
    text = re.sub(r"\s*\[sic\]", "", text).replace("_", "")
    for wrong, right in ERRATA:
        text = re.sub(r"(?<!\w)%s(?!\w)" % re.escape(wrong), right, text)
    return text


def definition(entry):
    """The entry's definition written as a quotation."""
    paragraph = undo_markup(first_paragraph(entry))
    match = HEAD_RE.match(paragraph)
    if match:
        paragraph = "%s, %s %s" % (match.group("head"), match.group("pos"), match.group("rest"))
    return paragraph


def sentences(text):
    """The text's sentences, whole."""
    found, start = [], 0
    for end in SENTENCE_END_RE.finditer(text):
        if not ABBREVIATION_RE.search(text[start:end.start()].rstrip("\"')")):
            found.append(text[start:end.end()].strip())
            start = end.end()
    return found + [text[start:].strip()]


def first_sentence(text):
    """A definition too long, or one that leads on to its illustration, cut
    after its first sentence, where Bierce puts the definition itself; None
    when that sentence will not do either."""
    match = HEAD_RE.match(text)
    if not match:
        return None
    sentence = sentences(match.group("rest"))[0]
    if LEADS_ON_RE.search(sentence) or not re.search(r"[.!?][\"')]*$", sentence):
        return None
    return "%s, %s %s" % (match.group("head"), match.group("pos"), sentence)


def acceptable(text):
    if not (MIN_LENGTH <= len(text) <= MAX_LENGTH):
        return False
    if text.split(",", 1)[0] in LEFT_OUT or LEADS_ON_RE.search(text):
        return False
    if not re.search(r"[.!?][\"')]*$", text) or not text.isascii():
        return False
    return not (text.count('"') % 2 or text.count("(") != text.count(")")
                or re.search(r"[\[\]{}]", text))


def read_candidates(directory):
    """Every acceptable definition."""
    found = []
    for entry in read_entries(directory):
        text = definition(entry)
        if not acceptable(text):
            text = first_sentence(text) or ""
        if acceptable(text):
            found.append(Candidate([text], text, AUTHOR, source="devil"))
    return found
