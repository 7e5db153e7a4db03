"""Checks the dictionary's references to the Bible against the King James text.

The dictionary cites a verse by book, chapter and number, and now and then
the number is wrong ("Cast thy burden upon the Lord." as Psalms 4:22; it is
55:22). A citation is compared with the verse it names, ignoring case,
spacing and punctuation (see build_collection.sameness_key): when that verse
does not hold its words and exactly one other verse does, the citation is
given that verse. A citation no single verse holds (one that runs over two
verses, or quotes loosely) keeps the dictionary's reference, and so does one
that several verses hold alike.
"""

import bisect
import re

REFERENCE_RE = re.compile(r"The Bible, (.+?)(?: (\d+):(\d+))?$")


def verse_texts(verses, sameness_key):
    """{"The Bible, Book C:V": key} of (book, chapter, verse, text) tuples."""
    return {"The Bible, %s %d:%d" % (book, chapter, verse): sameness_key(text)
            for book, chapter, verse, text in verses}


def mend_references(citations, verses, sameness_key):
    """Gives each Bible citation whose verse does not hold it the one verse
    that does; returns how many were mended."""
    texts = verse_texts(verses, sameness_key)
    references = list(texts)
    # One string of every verse, each padded and on its line, searched whole.
    starts, joined, position = [], [], 0
    for reference in references:
        starts.append(position)
        joined.append(" %s \n" % texts[reference])
        position += len(joined[-1])
    joined = "".join(joined)
    mended = 0
    for citation in citations:
        if citation.source != "gcide" or not REFERENCE_RE.match(citation.author):
            continue
        words = " %s " % sameness_key(citation.flat)
        cited = texts.get(citation.author)
        if cited is not None and words in " %s " % cited:
            continue
        holding, at = set(), joined.find(words)
        while at >= 0 and len(holding) < 2:
            holding.add(references[bisect.bisect_right(starts, at) - 1])
            at = joined.find(words, at + 1)
        if len(holding) == 1:
            citation.author = holding.pop()
            mended += 1
    return mended
