#!/usr/bin/env python3
"""Extracts the bundled quotation collection from Debian's dict-gcide package.

Usage:
    apt-get download dict-gcide && dpkg-deb -x dict-gcide_*.deb gcide
    tools/extract_gcide_quotations.py gcide/usr/share/dictd > data/quotations

The dictionary's literary citations are indented blocks ending in an
attribution ("--Shak.") and followed by a source line. Only blocks whose
source line is "[1913 Webster]" or "[Webster 1913 Suppl.]" are taken: the
rest are later additions with other owners. A citation is kept when it

  * starts with a capital letter and ends with ".", "!" or "?",
  * has no ". . ." elision and no leftover markup or unknown characters,
  * is 40 to 400 characters long,
  * has every lower-case word among the dictionary's headwords, allowing
    the common English endings, or used three times or more in the
    dictionary (this catches most typos), and
  * has an attribution.

Identical texts are kept once. The rule for choosing COUNT of them: every one
of 50 characters or more comes first (about 15,200 qualify), then the shorter
ones, longest first, until COUNT are chosen; ties go in dictionary order. The
chosen ones are written in dictionary order.

Each entry is the text wrapped at 72 columns (verse keeps its line breaks),
then a line holding two tabs, "-- " and the author, then a line "%".
The output depends on the input only.
"""

import gzip
import os
import re
import sys
import textwrap
import unicodedata

COUNT = 15598
SOURCES = ("[1913 Webster]", "[Webster 1913 Suppl.]")
MIN_LENGTH, MAX_LENGTH = 40, 400
PREFERRED_MIN_LENGTH = 50
WIDTH = 72
# The dictionary fills its lines up to this column.
DICTIONARY_WIDTH = 64

# The frequent author abbreviations of the dictionary, written out.
AUTHORS = {
    "Shak.": "William Shakespeare", "Milton.": "John Milton",
    "Chaucer.": "Geoffrey Chaucer", "Dryden.": "John Dryden",
    "Spenser.": "Edmund Spenser", "Bacon.": "Francis Bacon",
    "Pope.": "Alexander Pope", "Addison.": "Joseph Addison",
    "Macaulay.": "Thomas Babington Macaulay", "Tennyson.": "Alfred Tennyson",
    "Swift.": "Jonathan Swift", "South.": "Robert South", "Locke.": "John Locke",
    "Burke.": "Edmund Burke", "Fuller.": "Thomas Fuller",
    "B. Jonson.": "Ben Jonson", "Johnson.": "Samuel Johnson",
    "Cowper.": "William Cowper", "Sir T. Browne.": "Sir Thomas Browne",
    "Jer. Taylor.": "Jeremy Taylor", "Bp. Hall.": "Bishop Joseph Hall",
    "Blackstone.": "William Blackstone", "Coleridge.": "Samuel Taylor Coleridge",
    "Boyle.": "Robert Boyle", "Hooker.": "Richard Hooker",
    "Thackeray.": "William Makepeace Thackeray",
    "Longfellow.": "Henry Wadsworth Longfellow", "Byron.": "Lord Byron",
    "Chapman.": "George Chapman", "Gray.": "Thomas Gray",
    "Arbuthnot.": "John Arbuthnot", "Prior.": "Matthew Prior",
    "Sir W. Scott.": "Sir Walter Scott", "Wordsworth.": "William Wordsworth",
    "Evelyn.": "John Evelyn", "Goldsmith.": "Oliver Goldsmith",
    "Carlyle.": "Thomas Carlyle", "De Quincey.": "Thomas De Quincey",
    "Drayton.": "Michael Drayton", "Dickens.": "Charles Dickens",
    "Barrow.": "Isaac Barrow", "Dr. H. More.": "Henry More",
    "Clarendon.": "Lord Clarendon", "Thomson.": "James Thomson",
    "Hawthorne.": "Nathaniel Hawthorne", "Howell.": "James Howell",
    "Young.": "Edward Young", "Prescott.": "William H. Prescott",
    "I. Taylor.": "Isaac Taylor", "Lowell.": "James Russell Lowell",
    "Glanvill.": "Joseph Glanvill", "Atterbury.": "Francis Atterbury",
    "Sir M. Hale.": "Sir Matthew Hale", "W. Irving.": "Washington Irving",
    "Hudibras.": "Samuel Butler, Hudibras", "Tillotson.": "John Tillotson",
    "Wyclif.": "John Wycliffe", "Southey.": "Robert Southey",
    "Emerson.": "Ralph Waldo Emerson", "I. Watts.": "Isaac Watts",
    "Ray.": "John Ray", "Hammond.": "Henry Hammond", "Burton.": "Robert Burton",
    "Keble.": "John Keble", "Fairfax.": "Edward Fairfax", "Donne.": "John Donne",
    "Gay.": "John Gay", "Marston.": "John Marston", "Latimer.": "Hugh Latimer",
    "Hallam.": "Henry Hallam", "Gower.": "John Gower", "Waller.": "Edmund Waller",
    "Spectator.": "The Spectator", "Woodward.": "John Woodward",
    "Motley.": "John Lothrop Motley", "G. Eliot.": "George Eliot",
    "Cudworth.": "Ralph Cudworth", "Bentley.": "Richard Bentley",
    "Sir P. Sidney.": "Sir Philip Sidney", "Massinger.": "Philip Massinger",
    "Daniel.": "Samuel Daniel", "M. Arnold.": "Matthew Arnold",
    "Landor.": "Walter Savage Landor", "Denham.": "John Denham",
    "Milman.": "Henry Hart Milman", "Whewell.": "William Whewell",
    "Piers Plowman.": "Piers Plowman", "Trench.": "Richard Chenevix Trench",
    "Bancroft.": "George Bancroft", "Feltham.": "Owen Feltham",
    "Bp. Burnet.": "Bishop Gilbert Burnet", "Burns.": "Robert Burns",
    "Darwin.": "Charles Darwin", "Wiseman.": "Richard Wiseman",
    "Grew.": "Nehemiah Grew", "Walpole.": "Horace Walpole",
    "Tusser.": "Thomas Tusser", "Holinshed.": "Raphael Holinshed",
    "Sandys.": "George Sandys", "Udall.": "Nicholas Udall",
    "Sir H. Wotton.": "Sir Henry Wotton", "Ford.": "John Ford",
    "T. Warton.": "Thomas Warton", "C. Kingsley.": "Charles Kingsley",
    "Herbert.": "George Herbert", "Cowley.": "Abraham Cowley",
    "Paley.": "William Paley", "Tatler.": "The Tatler", "Camden.": "William Camden",
    "Sterne.": "Laurence Sterne", "Knolles.": "Richard Knolles",
    "Foxe.": "John Foxe", "Derham.": "William Derham", "Rogers.": "Samuel Rogers",
    "Keats.": "John Keats", "Hayward.": "John Hayward", "Owen.": "John Owen",
    "Lamb.": "Charles Lamb", "Sir T. More.": "Sir Thomas More",
    "Carew.": "Thomas Carew", "J. S. Mill.": "John Stuart Mill",
    "H. Spencer.": "Herbert Spencer", "Bunyan.": "John Bunyan",
    "Tylor.": "Edward Burnett Tylor", "Hakluyt.": "Richard Hakluyt",
    "Ascham.": "Roger Ascham", "Tyndale.": "William Tyndale",
    "Rowe.": "Nicholas Rowe", "Jeffrey.": "Francis Jeffrey",
    "Sir W. Raleigh.": "Sir Walter Raleigh", "Pepys.": "Samuel Pepys",
    "Walton.": "Izaak Walton", "Shenstone.": "William Shenstone",
    "Huxley.": "Thomas Henry Huxley", "Bryant.": "William Cullen Bryant",
    "R. Browning.": "Robert Browning", "Mrs. Browning.": "Elizabeth Barrett Browning",
    "Skelton.": "John Skelton", "Sir W. Temple.": "Sir William Temple",
    "Sir W. Hamilton.": "Sir William Hamilton", "Bp. Taylor.": "Bishop Jeremy Taylor",
    "Sir J. Davies.": "Sir John Davies", "Sir J. Herschel.": "Sir John Herschel",
    "Bp. Warburton.": "Bishop William Warburton", "Stillingfleet.": "Edward Stillingfleet",
    "Hobbes.": "Thomas Hobbes", "Beau. & Fl.": "Beaumont and Fletcher",
    "Sir I. Newton.": "Sir Isaac Newton", "Bp. Butler.": "Bishop Joseph Butler",
    "Bp. Berkeley.": "Bishop George Berkeley", "Dr. Johnson.": "Samuel Johnson",
    "Froude.": "James Anthony Froude", "Ruskin.": "John Ruskin",
    "Irving.": "Washington Irving", "Gibbon.": "Edward Gibbon",
    "Hume.": "David Hume", "Robertson.": "William Robertson",
    "Whittier.": "John Greenleaf Whittier", "Holmes.": "Oliver Wendell Holmes",
    "Everett.": "Edward Everett", "Webster.": "Daniel Webster",
    "Sir W. Jones.": "Sir William Jones", "Fielding.": "Henry Fielding",
    "Smollett.": "Tobias Smollett", "Richardson.": "Samuel Richardson",
    "Steele.": "Richard Steele", "Akenside.": "Mark Akenside",
    "Parnell.": "Thomas Parnell", "Crashaw.": "Richard Crashaw",
    "Marlowe.": "Christopher Marlowe", "Surrey.": "Henry Howard, Earl of Surrey",
    "Wyatt.": "Sir Thomas Wyatt", "Quarles.": "Francis Quarles",
    "Mrs. Stowe.": "Harriet Beecher Stowe", "Cooper.": "James Fenimore Cooper",
    "Hood.": "Thomas Hood", "Moore.": "Thomas Moore", "Campbell.": "Thomas Campbell",
    "Shelley.": "Percy Bysshe Shelley", "Crabbe.": "George Crabbe",
    "Collins.": "William Collins", "Churchill.": "Charles Churchill",
    "Garth.": "Samuel Garth", "Roscommon.": "Earl of Roscommon",
    "Granville.": "George Granville", "Creech.": "Thomas Creech",
    "Otway.": "Thomas Otway", "Congreve.": "William Congreve",
    "Sir J. Denham.": "Sir John Denham", "Sir H. Taylor.": "Sir Henry Taylor",
    "Wycherley.": "William Wycherley",
    "Bolingbroke.": "Lord Bolingbroke", "Chesterfield.": "Lord Chesterfield",
    "Junius.": "Junius", "Sir T. Elyot.": "Sir Thomas Elyot",
    "Mandeville.": "Sir John Mandeville", "Lydgate.": "John Lydgate",
    "R. of Gloucester.": "Robert of Gloucester",
    "Hakewill.": "George Hakewill", "Heylin.": "Peter Heylin",
    "Sharp.": "John Sharp", "L'Estrange.": "Sir Roger L'Estrange",
    "L' Estrange.": "Sir Roger L'Estrange", "J. H. Newman.": "John Henry Newman",
    "Sir. W. Scott.": "Sir Walter Scott", "Book of Common Prayer.": "The Book of Common Prayer",
    "Bk. of Com. Prayer.": "The Book of Common Prayer", "R. L. Stevenson.": "Robert Louis Stevenson",
    "Robynson (More's Utopia).": "Ralph Robynson, translating More's Utopia",
    "Encyc. Brit.": "Encyclopaedia Britannica", "Fitzed. Hall.": "Fitzedward Hall",
    "Jowett (Thucyd.).": "Benjamin Jowett, translating Thucydides",
    "Jowett (Thucyd. ).": "Benjamin Jowett, translating Thucydides",
    "Jowett (Thucyd. )": "Benjamin Jowett, translating Thucydides",
    "Jowett (Thucyd).": "Benjamin Jowett, translating Thucydides",
    "Blackw. Mag.": "Blackwood's Magazine", "Am. Cyc.": "The American Cyclopaedia",
    "Harper's Mag.": "Harper's Magazine", "Rom. of R.": "The Romaunt of the Rose",
    "Gov. of Tongue.": "The Government of the Tongue", "Pall Mall Mag.": "Pall Mall Magazine",
    "Mir. for Mag.": "A Mirror for Magistrates", "Eng. Cyc.": "The English Cyclopaedia",
    "Pop. Sci. Monthly.": "Popular Science Monthly", "Encyc. of Sport.": "Encyclopaedia of Sport",
    "Lond. Sat. Rev.": "The Saturday Review", "Beau. & FL.": "Beaumont and Fletcher",
    "Book of Com. Prayer.": "The Book of Common Prayer", "Johnson's Cyc.": "Johnson's Cyclopaedia",
    "R. of Brunne.": "Robert of Brunne", "Robert of Brunne.": "Robert of Brunne",
    "Ed. Rev.": "The Edinburgh Review", "Scribner's Mag.": "Scribner's Magazine",
    "Remedy of Love.": "The Remedy of Love", "Brande & C.": "Brande and Cox",
}

BIBLE_BOOKS = {
    "Gen.": "Genesis", "Ex.": "Exodus", "Exod.": "Exodus", "Lev.": "Leviticus",
    "Num.": "Numbers", "Deut.": "Deuteronomy", "Josh.": "Joshua", "Judg.": "Judges",
    "Judges": "Judges", "Ruth": "Ruth", "1 Sam.": "1 Samuel", "2 Sam.": "2 Samuel",
    "1 Kings": "1 Kings", "2 Kings": "2 Kings", "1 Chron.": "1 Chronicles",
    "2 Chron.": "2 Chronicles", "Ezra": "Ezra", "Neh.": "Nehemiah", "Esth.": "Esther",
    "Job": "Job", "Ps.": "Psalms", "Prov.": "Proverbs", "Eccl.": "Ecclesiastes",
    "Eccles.": "Ecclesiastes", "Cant.": "Song of Solomon", "Is.": "Isaiah",
    "Isa.": "Isaiah", "Jer.": "Jeremiah", "Lam.": "Lamentations", "Ezek.": "Ezekiel",
    "Dan.": "Daniel", "Hos.": "Hosea", "Joel": "Joel", "Amos": "Amos", "Obad.": "Obadiah",
    "Jonah": "Jonah", "Mic.": "Micah", "Nah.": "Nahum", "Hab.": "Habakkuk",
    "Zeph.": "Zephaniah", "Hag.": "Haggai", "Zech.": "Zechariah", "Mal.": "Malachi",
    "Matt.": "Matthew", "Mark": "Mark", "Luke": "Luke", "John": "John", "Acts": "Acts",
    "Rom.": "Romans", "1 Cor.": "1 Corinthians", "2 Cor.": "2 Corinthians",
    "Gal.": "Galatians", "Eph.": "Ephesians", "Phil.": "Philippians",
    "Col.": "Colossians", "1 Thess.": "1 Thessalonians", "2 Thess.": "2 Thessalonians",
    "1 Tim.": "1 Timothy", "2 Tim.": "2 Timothy", "Tit.": "Titus",
    "Philem.": "Philemon", "Heb.": "Hebrews", "James": "James", "1 Pet.": "1 Peter",
    "2 Pet.": "2 Peter", "1 John": "1 John", "Jude": "Jude", "Rev.": "Revelation",
}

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
    match = BIBLE_RE.match(attribution)
    if not match or match.group(1) not in BIBLE_BOOKS:
        return None
    chapter = roman_to_int(match.group(2))
    if not chapter:
        return None
    return "The Bible, %s %d:%s" % (BIBLE_BOOKS[match.group(1)], chapter, match.group(3))


TITLES = {"Sir": "Sir", "Bp.": "Bishop", "Abp.": "Archbishop", "Ld.": "Lord",
          "Lord": "Lord", "Dr.": "Dr.", "Prof.": "Professor", "Mrs.": "Mrs.",
          "Lady": "Lady", "Card.": "Cardinal", "Dean": "Dean"}
NAME_RE = re.compile(r"^(?:(Sir|Bp\.|Abp\.|Ld\.|Lord|Dr\.|Prof\.|Mrs\.|Lady|Card\.|Dean) )?"
                     r"((?:[A-Z]\. )*)((?:[A-Z][a-z]+|[A-Z]'[A-Z][a-z]+)(?: [A-Z][a-z]+)?)\.?$")


def author_name(attribution):
    """The author written out, and whether the table knew it; None to skip."""
    attribution = " ".join(attribution.split()).replace("Sir. ", "Sir ")
    bible = bible_reference(attribution)
    if bible:
        return bible, True
    # The longest leading run of words that the table knows: "Shak. Hen. V."
    words = attribution.split()
    for size in range(len(words), 0, -1):
        prefix = " ".join(words[:size]).rstrip(",;")
        for key in (prefix, prefix + "."):
            if key in AUTHORS:
                return AUTHORS[key], True
    # A name of the common shapes: "J. H. Newman.", "Bp. Fell.", "Huxley, 1870."
    head = attribution.split(",", 1)[0].strip()
    match = NAME_RE.match(head if head.endswith(".") or "," in attribution else head + ".")
    if match:
        title, initials, surname = match.groups()
        parts = ([TITLES[title]] if title else []) + ([initials.strip()] if initials else [])
        return " ".join(parts + [surname]), False
    return None, False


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


def read_frequent_words(lines, times=3):
    """Lower-case words used at least `times` times in the dictionary's text."""
    counts = {}
    for line in lines:
        for word in re.findall(r"[a-z']+", line):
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


def citation_blocks(lines):
    """Yields (text lines, attribution) for every citation with a wanted source.

    Citations are indented blocks after a blank line; several may stand one
    after another, blank-separated, before the one source line they share.
    """
    i = 0
    count = len(lines)
    pending = []
    while i < count:
        if lines[i].strip() or i + 1 >= count:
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
                yield found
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


def format_text(text_lines):
    text_lines = [decode_markup(line) for line in text_lines]
    if is_verse(text_lines):
        verse = [" ".join(line.split()) for line in text_lines]
        out = []
        for line in verse:
            out.extend(textwrap.wrap(line, WIDTH, subsequent_indent="  ") or [""])
        return "\n".join(out)
    prose = " ".join(" ".join(line.split()) for line in text_lines)
    return "\n".join(textwrap.wrap(prose, WIDTH, break_on_hyphens=False))


MARKUP = re.compile(r"[{}<>\\*|_~^`#@$=+\u00a0\ufffd]|\s\?|\?\?|\"\"|\[(?![A-Za-z]{2})")


def acceptable(text, headwords):
    flat = " ".join(text.split())
    if not (MIN_LENGTH <= len(flat) <= MAX_LENGTH):
        return False
    if not re.match(r"[\"']?[A-Z]", flat) or not re.search(r"[.!?][\"')]*$", flat):
        return False
    if ". ." in flat or ".." in flat or MARKUP.search(flat):
        return False
    if flat.count('"') % 2 or flat.count("(") != flat.count(")"):
        return False
    for word in re.findall(r"[\w']+", flat):
        word = word.strip("'")
        if word and word.islower() and not known_word(word, headwords):
            return False
    return True


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: extract_gcide_quotations.py DICTD_DIRECTORY")
    directory = sys.argv[1]
    lines = read_dictionary(directory)
    # A typo seldom stands three times: words that common count as known.
    headwords = read_headwords(directory) | read_frequent_words(lines)
    seen = set()
    candidates = []  # (rank, order, text, author)
    for text_lines, attribution in citation_blocks(lines):
        author, _ = author_name(attribution)
        if author is None:
            continue
        text = format_text(text_lines)
        key = " ".join(text.split())
        if key in seen or not acceptable(text, headwords):
            continue
        seen.add(key)
        rank = 0 if len(key) >= PREFERRED_MIN_LENGTH else PREFERRED_MIN_LENGTH - len(key)
        candidates.append((rank, len(candidates), text, author))
    if len(candidates) < COUNT:
        sys.exit("only %d quotations qualify, %d are needed" % (len(candidates), COUNT))
    chosen = sorted(sorted(candidates)[:COUNT], key=lambda c: c[1])
    out = sys.stdout
    for _, _, text, author in chosen:
        out.write(text + "\n\t\t-- " + author + "\n%\n")
    print("%d candidates, %d written" % (len(candidates), COUNT), file=sys.stderr)


if __name__ == "__main__":
    main()
