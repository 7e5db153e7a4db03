#!/usr/bin/env python3
"""Writes the bundled collection from Debian's dict-gcide, dict-devil, sword-text-kjv and
sword-comm-mhcc, ranked by the rules below and the readers' verdicts.

Usage:
    tools/build_collection.py GCIDE_DICTD_DIR DEVIL_DICTD_DIR SWORD_DIR WORD_LIST... \
        > data/quotations

(tools/regenerate-collection fetches the named package versions and runs this.)

Every definition of The Devil's Dictionary that qualifies and no reader found
poor is taken (see devil_definitions.py). The dictionary's citations (see
gcide_quotations.py), the verses of the King James Bible (kjv_verses.py) and
the sayings of Matthew Henry's commentary (henry_sayings.py) fill the rest of
COUNT, best first, with at most CAPS of the Bible's verses and of Henry. A
text is scored on whether it stands alone, one rule at a time, and loses the
rule's weight (WEIGHTS) for each it fails:

  sentence     a main clause with a finite verb: more finite verbs than
               relative pronouns and subordinating words ("A man who is being
               strangled." fails; "that" and an opening "as" count), so the
               text is a sentence and not a phrase;
  verse        verse not run together as prose: no "And", "The", "Of" ... with
               a capital inside a line after a word that ends no sentence;
  fragment     no subordinate clause alone ("After the two wayfarers had
               crossed ...") and no verb without its subject after "And",
               "But" ... ("And flourishes his blade in spite of me.");
  attribution  an author written out in full (attributions.shortfall);
  typo         no spacing fault ("the' ear", a full stop before lower case)
               and no lower-case word that neither the dictionary nor the
               word lists know, with their inflections and verse elisions
               (the Bible's own spellings are not judged);
  opening      no opening that needs the context ("He", "They", "Such", "And",
               "This", "That", "Its" ...; "He that" is fine), and no opening
               verb without its subject ("Hath ...", "Was ...") unless the
               text is a question;
  technical    not from a technical work (TECHNICAL_AUTHORS), not about words
               ("signification", "is called"), and not a definition in the
               words of a science, the law or a trade;
  insertion    no editor's "[insertion]";
  sense        no field label ("(Law)", "(Bot.)") and no "[Obs.]", "[R.]" or
               "[Archaic]" on the sense it illustrates;
  narrative    not a past-tense narration: a verb in the past and none in the
               present, in a text that asks nothing;
  length       50 characters or more;
  general      a general statement: a verb in the present, no speaker or
               listener ("I", "thou"; a proverb's "thou" is anyone), no "he" or
               "they" before any noun it could stand for, and no name of a
               person or place inside.

A verse of Proverbs 10 to 29 is a saying of its own, judged by length alone.

Above the rules stand the readers' verdicts (data/readings, see readings.py):
a text a reader found worth reading comes first, then one found readable or
mended, then one nobody read, then one doubted, and one found poor last; the
rules order each group, and a short attribution goes last whatever was read.
A citation under READ_ONLY_BELOW characters comes in only when a reader
passed it, a verse outside Proverbs and Ecclesiastes only when a reader found
it worth reading, and a definition a reader found poor not at all.

The parts of speech come from Lingua::EN::Tagger (Debian's
liblingua-en-tagger-perl), with the archaic forms it does not know ("hath",
"wast", "-eth") given to it in modern dress. At equal weight a text that
fails none of POOR_READING comes first (a sentence out of context reads
better than a phrase), then one whose verbs are not all the tagger's
misreadings, then a verse of the wisdom books, a citation, a verse of the
other books; then ties go by a hash of the text, so that the cut falls evenly
over the alphabet. Texts that are the same ignoring case, spacing and
punctuation, or one the opening words of another, are kept once: the better
ranked; so is a verse (or a saying of Henry) that another verse holds whole.

The chosen citations, verses and sayings are written in their sources' order,
then the definitions in the order of The Devil's Dictionary. Each entry is the
text wrapped at 72 columns (verse keeps its line breaks), then a line holding
two tabs, "-- " and the author, then a line "%". The output depends on the
input only. A report of what each rule keeps goes to standard error.
"""

import hashlib
import os
import re
import subprocess
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import attributions  # noqa: E402
import bible_references  # noqa: E402
import devil_definitions  # noqa: E402
import gcide_quotations  # noqa: E402
import henry_sayings  # noqa: E402
import kjv_verses  # noqa: E402
import readings  # noqa: E402

COUNT = 7799
TAGGER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tag_parts_of_speech.pl")

# The rules in the order of the report, with the weight a failure costs.
WEIGHTS = (("sentence", 4), ("verse", 4), ("fragment", 4), ("attribution", 4), ("typo", 4),
           ("opening", 3), ("technical", 3), ("insertion", 2), ("sense", 2), ("narrative", 2),
           ("length", 1), ("general", 1))
# At most this many verses of the Bible, and sayings of Matthew Henry, so
# that no one voice dominates.
CAPS = {"kjv": 1500, "henry": 1800}
PREFERRED_MIN_LENGTH = 50
# A citation shorter than this comes in only when a reader passed it: few so
# short stand alone ("Brevity is the soul of wit." does; most are phrases).
READ_ONLY_BELOW = 40
# Failures that leave a text poor to read, not merely short of context: at
# equal weight these go last.
POOR_READING = {"sentence", "verse", "fragment", "typo"}

# Finite whatever the tagger says; the archaic ones are given to it in modern dress.
PRESENT_WORDS = {
    "is", "are", "am", "has", "does", "shall", "must", "'tis", "tis", "is't", "ain't", "isn't",
    "aren't", "doesn't", "don't", "can't", "won't", "hasn't", "haven't", "says",
}
PAST_WORDS = {"was", "were", "did", "'twas", "twas", "wasn't", "weren't", "didn't"}
MODAL_WORDS = {"would", "could", "should", "wouldn't", "couldn't", "shouldn't"}
# "will", "can", "may", "have", "do", "let", "art" are finite when the tagger says so.
FINITE_TAGS = {"vbz", "vbd", "vbp", "md"}
# Words that open a subordinate clause; with the tagger's "wp" and "wdt".
SUBORDINATORS = {"when", "while", "whilst", "where", "whereas", "whereby", "wherein",
                 "whereof", "if", "though", "although", "because", "unless", "until", "till",
                 "ere", "lest", "whence", "whither", "whether", "whenever", "wherever"}
SUBORDINATE_TAGS = {"wp", "wdt", "wps"}
CONTEXT_OPENINGS = {
    "he", "she", "they", "him", "her", "his", "hers", "them", "their", "theirs", "its", "such",
    "this", "these", "those", "that", "which", "whom", "whose", "another", "and", "but", "or",
    "nor", "also", "hence", "thus", "therefore", "then", "whereupon", "wherefore", "besides",
    "moreover", "for",
}
# Words that begin a verse line; with a capital inside a line they show two lines run together.
LINE_OPENERS = (
    "And|The|In|Of|To|With|But|Or|Nor|That|Which|Where|When|For|From|By|On|Upon|As|Thy|My|"
    "His|Her|Their|Our|Its|Is|Are|Was|Not|No|All|Who|What|How|Then|Than|So|Yet|Like|At|An|A|"
    "Thou|Ye|We|Me|Be|Shall|Will|Let|If|While|Whose|Whom|This|These|Those|Such|Each|"
    "Through|Till|Now|Far|Full|Oft|Whilst|Ere|Beneath|Above|Though|Some")
RUN_TOGETHER_RE = re.compile(r"[a-z,;:] (?:%s) " % LINE_OPENERS)
WORD_TAG_RE = re.compile(r"<([a-z]+)>([^<]*)</\1>")


def tag_all(texts):
    """The (word, tag) pairs of each text, from the tagger in one run."""
    result = subprocess.run(["perl", TAGGER], input="\n".join(texts) + "\n",
                            capture_output=True, text=True, encoding="utf-8", check=True)
    tagged = result.stdout.split("\n")[: len(texts)]
    if len(tagged) != len(texts):
        sys.exit("the tagger returned %d lines for %d texts" % (len(tagged), len(texts)))
    return [[(word, tag) for tag, word in WORD_TAG_RE.findall(line)] for line in tagged]


# The tagger knows modern English: archaic words are given to it in modern dress.
MODERN_FORMS = {
    "thy": "your", "thine": "your", "thou": "you", "thee": "you", "ye": "you",
    "hath": "has", "doth": "does", "dost": "do", "hast": "have", "wast": "were",
    "wert": "were", "shalt": "shall", "wilt": "will", "canst": "can", "didst": "did",
    "hadst": "had", "couldst": "could", "wouldst": "would", "shouldst": "should",
    "mayst": "may", "mightst": "might", "saith": "says",
}
NOT_ETH_VERBS = {"beneath", "teeth", "death", "breath", "heath", "wreath", "seeth", "meeth"}


def modern_word(word, headwords):
    lower = word.lower()
    modern = MODERN_FORMS.get(lower)
    if modern is None and lower.endswith("eth") and len(lower) > 5 and lower not in NOT_ETH_VERBS:
        stem = lower[:-3]
        modern = stem + ("es" if stem + "e" in headwords else "s")  # "loveth", "walketh"
    if modern is None:
        return word
    return modern.capitalize() if word[0].isupper() else modern


def lower_opening(line, headwords):
    first = re.match(r"([\"'(]*)([A-Z][a-z']+)(.*)$", line)
    if first and first.group(2).lower() in headwords:
        return first.group(1) + first.group(2).lower() + first.group(3)
    return line


def modern_verb_of_thou(verb):
    """"art" is "are", "knowest" "know", "lov'st" "lov'"."""
    if verb == "art":
        return "are"
    if verb.endswith("est") and len(verb) > 5:
        return verb[:-3]
    if verb.endswith("st") and len(verb) > 4:
        return verb[:-2]
    return verb


def tagger_input(lines, headwords):
    """The text on one line as the tagger reads it best: modern forms, and no
    capital on a known word opening a line, which it would read as a name."""
    modern = []
    for line in lines:
        line = re.sub(r"\b([Tt]hou) ([a-z]+)\b",
                      lambda m: m.group(1) + " " + modern_verb_of_thou(m.group(2)), line)
        line = re.sub(r"\b([Aa])rt (thou)\b", r"\1re \2", line)
        line = re.sub(r"\b([a-z]{3,}est) (thou)\b",
                      lambda m: modern_verb_of_thou(m.group(1)) + " " + m.group(2), line)
        line = re.sub(r"[A-Za-z]+", lambda m: modern_word(m.group(0), headwords), line)
        modern.append(lower_opening(line, headwords))
    return " ".join(modern)


OBJECT_PRONOUNS = {"me", "us", "him", "her", "them", "you", "it", "thee"}
AUXILIARIES = {"be", "been", "being", "is", "are", "am", "was", "were", "has", "have", "had",
               "having", "to"}


def verb_shaped(word, verbs):
    """Whether a word is a form of one of the dictionary's verbs: "spreads", "trampled"."""
    if word in verbs:
        return True
    for ending, restore in (("ies", "y"), ("ied", "y"), ("es", ""), ("s", ""), ("ed", ""),
                            ("ed", "e"), ("d", "")):
        if word.endswith(ending) and word[: -len(ending)] + restore in verbs:
            return True
    return False


# The finite-verb test: a word is finite when a case below says so and none of
# the cases that rule it out applies. Each case takes (words, tags, n, verbs):
# the text's words in lower case, their tags, the word's place and the
# dictionary's verbs.


def will_as_a_noun(words, tags, n, verbs):
    """A modal before punctuation, not after a pronoun: "force of will."."""
    return tags[n] == "md" and (n + 1 == len(tags) or tags[n + 1].startswith("pp")) and (
        n == 0 or tags[n - 1] != "prp")


def participle_before_by(words, tags, n, verbs):
    """A noun's participle before "by": "thoughts suggested by the aphorisms"."""
    return (tags[n] == "vbd" and words[n].endswith("ed") and 0 < n < len(words) - 1
            and tags[n - 1] in ("nn", "nns") and words[n + 1] == "by")


def finite_by_tag_or_word(words, tags, n, verbs):
    """A finite tag, or a word finite whatever the tagger says."""
    word = words[n]
    return (tags[n] in FINITE_TAGS or word in PRESENT_WORDS or word in PAST_WORDS
            or word in MODAL_WORDS)


def opening_imperative(words, tags, n, verbs):
    """An imperative opening the text; the tagger reads many as nouns."""
    return n == 0 and (tags[n] == "vb" or (tags[n] in ("nn", "vbp") and words[n] in verbs))


def imperative_after_address(words, tags, n, verbs):
    """An imperative after an address: "Friends, lend me your ears."."""
    return (n > 0 and tags[n - 1] == "ppc" and tags[n] == "vb"
            and (n == 1 or words[n - 2] != "to"))


def verb_after_subject_pronoun(words, tags, n, verbs):
    """A verb after its subject that the tagger misread; "thou art"."""
    return n > 0 and words[n - 1] in ("i", "we", "you", "they") and tags[n] in ("vb", "nn", "jj")


def misread_verb_with_object(words, tags, n, verbs):
    """A verb's form the tagger misread, taking its object: "flatters his neighbor"."""
    word, tag = words[n], tags[n]
    following = tags[n + 1] if n + 1 < len(tags) else ""
    takes_object = following in ("det", "prps") or (
        following == "prp" and n + 1 < len(words) and words[n + 1] in OBJECT_PRONOUNS)
    return (tag in ("nns", "nn", "jj", "vbn") and word.endswith(("s", "ed")) and takes_object
            and n > 0 and words[n - 1] not in AUXILIARIES and verb_shaped(word, verbs))


def past_after_subject(words, tags, n, verbs):
    """A past form right after its subject, with no auxiliary: "Diogenes trampled"."""
    return (words[n].endswith("ed") and tags[n] in ("vbn", "jj", "nn") and n > 0
            and tags[n - 1] in ("nn", "nns", "nnp", "prp") and words[n - 1] not in AUXILIARIES
            and (n < 2 or words[n - 2] not in AUXILIARIES) and verb_shaped(words[n], verbs))


def plural_after_subject(words, tags, n, verbs):
    """A plural after a pronoun, or after a noun with its article, is most often
    a verb the tagger misread: "he doffs", "the wind blows"."""
    if tags[n] != "nns" or n == 0:
        return False
    if tags[n - 1] == "prp":
        return not words[n - 1].endswith(("self", "selves"))
    return tags[n - 1] in ("nn", "nnp") and n > 1 and tags[n - 2] in ("det", "prps")


NOT_FINITE_CASES = (will_as_a_noun, participle_before_by)
FINITE_CASES = (finite_by_tag_or_word, opening_imperative, imperative_after_address,
                verb_after_subject_pronoun, misread_verb_with_object, past_after_subject,
                plural_after_subject)


def is_finite(words, tags, n, verbs):
    """Whether the word at `n` is a finite verb."""
    arguments = (words, tags, n, verbs)
    return (not any(case(*arguments) for case in NOT_FINITE_CASES)
            and any(case(*arguments) for case in FINITE_CASES))


def is_question(flat):
    return flat.rstrip("\"')").endswith("?")


def lacks_main_clause(words, tags, finite, question):
    """No more finite verbs than words that open a subordinate clause."""
    subordinate = sum(1 for n, word in enumerate(words)
                      if (tags[n] in SUBORDINATE_TAGS or word in SUBORDINATORS
                          or (word == "that" and tags[n] == "in") or (n == 0 and word == "as"))
                      and not (n == 0 and question))  # "What ...?" asks, it does not subordinate
    return len(finite) <= subordinate


def opening_needs_context(words, tags, question):
    """An opening word that points back ("He", "And"), or a verb without its subject."""
    first = next((n for n, tag in enumerate(tags) if tag not in ("ppl", "ppr", "lrb")), None)
    if first is None:
        return False
    verb_first = (tags[first] in ("vbz", "vbd", "vbp", "md") or words[first] in PRESENT_WORDS
                  or words[first] in PAST_WORDS)
    # "He that ...", "They who ..." open a saying, not a reference.
    general = first + 1 < len(words) and words[first + 1] in ("that", "who", "whom")
    return (words[first] in CONTEXT_OPENINGS and not general) or (verb_first and not question)


def is_narrative(words, tags, finite, question):
    """A verb in the past and none in the present, in a text that asks nothing."""
    present = any(words[n] in PRESENT_WORDS or tags[n] in ("vbz", "vbp", "md", "nns")
                  for n in finite)
    past = any(words[n] in PAST_WORDS or tags[n] == "vbd" for n in finite)
    return past and not present and not question


# Words that open a subordinate clause at the start of a text; with no second
# finite verb, no main clause follows: "After the two wayfarers had crossed ...".
OPENING_SUBORDINATORS = SUBORDINATORS | {"after", "before", "since", "as", "provided",
                                         "wherewith", "whereat", "whereto"}
JOINING_WORDS = {"and", "but", "or", "nor", "yet", "then", "so"}


def is_fragment(words, tags, finite, question):
    """A subordinate clause with no main clause, or a verb with no subject after
    a joining word: "And flourishes his blade in spite of me."."""
    if question or not words:
        return False
    # A main clause after the subordinate one is set off by a comma or a colon.
    if words[0] in OPENING_SUBORDINATORS and len(finite) <= 1 and not any(
            tag in ("ppc", "pps") for tag in tags):
        return True
    inverted = len(words) > 2 and tags[2] == "prp"  # "Then did I beat them small"
    return (words[0] in JOINING_WORDS and 1 in finite and tags[1] != "md" and not inverted
            and words[1] not in ("is", "are", "was", "were", "let"))


# Authors of technical works: chemists, lawyers, physicians, husbandry, trade and
# reference writers, whose citations illustrate a term rather than say something.
TECHNICAL_AUTHORS = {
    "Andrew Ure", "John Ayliffe", "William Blackstone", "John Mortimer", "James Kent",
    "Richard Kirwan", "Joseph Moxon", "Robley Dunglison", "Joseph Gwilt", "Edward Henry Knight",
    "Edward Samuel Farrow", "John Bouvier", "Alexander Burrill", "Richard Wiseman",
    "Nehemiah Grew", "John Woodward", "William Derham", "Asa Gray", "James Dwight Dana",
    "Brande and Cox", "Encyclopaedia Britannica", "The American Cyclopaedia",
    "The English Cyclopaedia", "Johnson's Cyclopaedia", "Encyclopaedia of Sport",
    "United States Consular Reports", "Popular Science Monthly", "Sir Edward Coke",
    "Zephaniah Swift", "Samuel Sharp", "George Cheyne", "Thomas Tusser",
    "Joseph Story", "Orby Shipley", "Frederick William Fairholt", "John Edwin Cussans",
    "John Tyndall", "William Holder", "John Ray", "Sir Isaac Newton", "Edward Burnett Tylor",
}
# The vocabulary of chemistry, botany, law, medicine, husbandry and trade.
TECHNICAL_WORDS = set("""
acid acids alkali alkaline salt salts oxide compound compounds solution solutions crystal crystals
crystalline mineral minerals metal metals metallic ore ores vapor vapour distilled distillation
chemical chemist chemistry carbon sulphur sulphuric nitrogen oxygen hydrogen gas gases fluid fluids
species genus genera plant plants leaves leaf stem stems seed seeds root roots flower flowers
petals stamens pistil calyx corolla botanical botanist tissue tissues cell cells fibers fibres
organ organs gland glands vessels blood bile muscles nerves disease diseases symptoms patient
medicine medicinal dose remedy ulcer tumor tumour surgeon physician
plaintiff defendant statute statutes court courts lessee lessor tenant tenants estate estates
deed deeds heir heirs lands conveyance grantee grantor contract contracts debtor creditor
jurisdiction suit suits law laws legal lawful decree action actions property goods corporation
cattle sheep swine horses horse soil soils manure dung tillage crop crops wheat barley oats grain
corn hay pasture plough plow ground furrow sowing sow trees timber vines orchard
wares merchants merchandise trade traders duties customs cargo tonnage freight vessel vessels
bales commodity commodities price prices coin coins bullion bank banks interest
engine engines machine machinery wheel shaft lever valve cylinder piston boiler furnace
""".split())
# Words about words: a text that explains a term defines rather than says.
ABOUT_WORDS_RE = re.compile(
    r"\b(?:significations?|acceptations?|signif(?:y|ies)|denotes?|so called|"
    r"(?:is|are|was|were) (?:called|styled|named|termed)|compellation|etymology|derived from|"
    r"synonym|phrase|pronounced|used (?:for|to express|to signify|in the sense)|call(?:s|ed)? it|"
    r"(?:word|term|name) \")\b|(?:word|term|name) \"")
DEFINITION_RE = re.compile(
    r"^(?:(?:The|A|An) )?(?!(?:This|That|It|There|Such|What|He|She|They|Here|Which|Who|These|"
    r"Those|Man|Men|Love|Life|God|Truth|Virtue|Wisdom)\b)[A-Za-z][a-z-]+ "
    r"(?:is|are) (?:the|an?|called|composed|made)\b|\bconsists? (?:of|in)\b")


def is_technical(candidate, words):
    """A citation from a technical work, one about words, or one that defines or
    describes a thing in the words of a science, the law or a trade."""
    if candidate.author in TECHNICAL_AUTHORS or ABOUT_WORDS_RE.search(candidate.flat):
        return True
    terms = sum(1 for word in words if word in TECHNICAL_WORDS)
    return terms >= 2 or (terms >= 1 and bool(DEFINITION_RE.search(candidate.flat)))


# A space after a short word's apostrophe ("the' ear"), or a full stop that a
# word in lower case follows. (A space before an apostrophe is an elision as
# often as a slip: "my 'prentice", "to 't".)
SPACING_FAULT_RE = re.compile(r"\b(?:the|a|an|of|to|in|and|my|thy|his|her|our|your)' [a-z]"
                              r"|\b[a-z]{2,}\. [a-z]")
# Words of verse with a letter or two elided, and the elided openings "o'er".
ELIDED_WORDS = {"gainst", "mid", "midst", "gan", "prentice", "tis", "twas", "twere", "twill",
                "twould", "em", "neath", "tween", "twixt", "scape", "bout", "pon", "fore", "rt",
                "st", "t", "s", "d", "ll", "th", "i", "thro", "tho"}
ELIDED_OPENING_RE = re.compile(r"^(?:o'er|e'er|ne'er|th'|i')")
LOWER_WORD_RE = re.compile(r"(?<![^\W\d_])(?<!')[a-z][a-z']*(?![^\W\d_])")
# Endings of the dictionary's and the word lists' words: archaic ("-eth", "-'d")
# and modern inflections.
INFLECTIONS = (("eth", ""), ("eth", "e"), ("ieth", "y"), ("est", ""), ("est", "e"),
               ("iest", "y"), ("st", ""), ("'st", ""), ("edst", ""), ("dst", ""), ("th", ""),
               ("'d", ""), ("'d", "e"), ("'s", ""), ("s", ""), ("es", ""), ("ies", "y"),
               ("ed", ""), ("ed", "e"), ("ied", "y"), ("d", ""), ("ing", ""), ("ing", "e"),
               ("ly", ""), ("ness", ""), ("er", ""), ("r", ""), ("ment", ""), ("ude", ""))


def is_known_word(word, known):
    """Whether a lower-case word, accents aside, is a known word or its inflection."""
    word = "".join(ch for ch in unicodedata.normalize("NFD", word.strip("'"))
                   if not unicodedata.combining(ch))
    word = ELIDED_OPENING_RE.sub("", word) or word
    if not word or word in known or word in ELIDED_WORDS:
        return True
    for ending, restore in INFLECTIONS:
        if word.endswith(ending) and word[: -len(ending)] + restore in known:
            return True
    for ending in ("eth", "est", "ed", "'d", "ing", "er"):  # doubled: "wedded", "ravell'd"
        stem = word[: -len(ending)]
        if word.endswith(ending) and len(stem) > 2 and stem[-1] == stem[-2] and stem[:-1] in known:
            return True
    return False


def has_typo(flat, known):
    """A spacing fault, or a word in lower case that no word list knows."""
    if SPACING_FAULT_RE.search(flat):
        return True
    return bool(known) and any(not is_known_word(word, known)
                               for word in LOWER_WORD_RE.findall(flat))


PERSONAL_PRONOUNS = {"i", "me", "my", "mine", "myself", "you", "your", "yours", "thou", "thee",
                     "thy", "thine", "ye", "we", "us", "our", "ours"}
THIRD_PERSON_PRONOUNS = {"he", "him", "his", "she", "her", "hers", "they", "them", "their",
                         "theirs"}
NOUN_TAGS = {"nn", "nns", "nnp", "nnps"}
# Capitalised words that are no names of people or places.
NOT_NAMES = {"God", "Heaven", "Christ", "Lord", "LORD", "Providence", "Nature", "Fortune"}
NAME_INSIDE_RE = re.compile(r"(?<=[a-z,;:] )([A-Z][a-z]+)")


def is_particular(words, tags, finite, lines, known, proverb=False):
    """Not a general statement: no verb in the present, a speaker or a listener
    ("I", "thou"), a "he" or "they" with no noun before it to stand for, or the
    name of a person or a place inside the text. A general statement ("A man may
    mistake the love of virtue for the practice of it.") reads on its own. A
    proverb's "thou" and "he" are anyone."""
    # As in the narrative rule, a plural read as a verb is one in the present.
    if not any(words[n] in PRESENT_WORDS or tags[n] in ("vbz", "vbp", "md", "nns")
               for n in finite):
        return True
    if proverb:
        return False
    for n, word in enumerate(words):
        general = n + 1 < len(words) and words[n + 1] in ("that", "who", "whom", "which")
        if word in PERSONAL_PRONOUNS and not general:
            return True
        if word in THIRD_PERSON_PRONOUNS and not general and not any(
                tag in NOUN_TAGS for tag in tags[:n]):
            return True
    return bool(known) and any(name not in NOT_NAMES and name.lower() not in known
                               for line in lines for name in NAME_INSIDE_RE.findall(line))


def doubtful_sentence(tagged, verbs=frozenset()):
    """Whether every finite verb the text has is one the tagger did not give as
    finite, but a mending case read so ("Peace to arise out of universal discord
    fomented ..."): at equal weight such a text goes after the others."""
    words = [word.lower() for word, _ in tagged]
    tags = [tag for _, tag in tagged]
    finite = [n for n in range(len(words)) if is_finite(words, tags, n, verbs)]
    return not any(finite_by_tag_or_word(words, tags, n, verbs) for n in finite)


def failed_rules(candidate, tagged, verbs=frozenset(), known=frozenset()):
    """The names of the rules a citation fails; `verbs` are the dictionary's verbs
    and `known` the words of the dictionary and the word lists, in lower case."""
    flat = candidate.flat
    words = [word.lower() for word, _ in tagged]
    tags = [tag for _, tag in tagged]
    finite = [n for n in range(len(words)) if is_finite(words, tags, n, verbs)]
    question = is_question(flat)
    failures = {
        "sentence": lacks_main_clause(words, tags, finite, question),
        "verse": any(RUN_TOGETHER_RE.search(line) for line in candidate.lines),
        "fragment": is_fragment(words, tags, finite, question),
        "attribution": attributions.shortfall(candidate.author) is not None,
        # The Bible's spellings ("recompence", "subtilty") are its edition's own.
        "typo": candidate.source != "kjv" and has_typo(flat, known),
        "opening": opening_needs_context(words, tags, question),
        "technical": is_technical(candidate, words),
        "insertion": "[" in flat,
        "sense": bool(candidate.fields or candidate.usage),
        "narrative": is_narrative(words, tags, finite, question),
        "length": len(flat) < PREFERRED_MIN_LENGTH,
        "general": is_particular(words, tags, finite, candidate.lines, known,
                                 candidate.source == "kjv" and not candidate.flawless_only),
    }
    if candidate.standalone:  # a saying of its own whatever the rules make of it
        return {"length"} if failures["length"] else set()
    return {name for name, failed in failures.items() if failed}


def sameness_key(flat):
    """The text in lower case with accents, punctuation and spacing gone, and
    the old "can not" written as one word."""
    plain = "".join(ch for ch in unicodedata.normalize("NFD", flat.lower())
                    if not unicodedata.combining(ch))
    return " ".join(re.sub(r"[^a-z0-9]+", " ", plain).split()).replace("can not", "cannot")


def word_prefixes(key):
    words = key.split(" ")
    return (" ".join(words[:n]) for n in range(1, len(words)))


def quotes_scripture(candidate):
    """Whether a text is, or may quote, a verse: the Bible's, or Henry's, who
    quotes it often."""
    return candidate.source in ("kjv", "henry") or candidate.author.startswith("The Bible")


def choose(ranked, count, caps=None):
    """The first `count` of `ranked` that repeat no chosen one or its opening
    words, with at most caps[source] of a source (CAPS by default). A verse is
    also kept once when one text holds the other whole (the dictionary cites
    "God shall judge the righteous and the wicked." from Ecclesiastes 3:17)."""
    caps = CAPS if caps is None else caps
    chosen, keys, openings, verses = [], set(), set(), []
    taken = dict.fromkeys(caps, 0)
    for candidate in ranked:
        key = sameness_key(candidate.flat)
        if key in keys or key in openings or any(p in keys for p in word_prefixes(key)):
            continue
        padded = " %s " % key
        scripture = quotes_scripture(candidate)
        if scripture and any(padded in verse or verse in padded for verse in verses):
            continue
        if candidate.source in caps:
            if taken[candidate.source] == caps[candidate.source]:
                continue
            taken[candidate.source] += 1
        chosen.append(candidate)
        keys.add(key)
        openings.update(word_prefixes(key))
        if scripture:
            verses.append(padded)
        if len(chosen) == count:
            break
    return chosen


def tie_break(flat):
    return hashlib.sha256(flat.encode("utf-8")).hexdigest()


WISDOM_BOOKS_RE = re.compile(r"The Bible, (?:Proverbs|Ecclesiastes) ")


def outside_the_wisdom_books(author):
    """Whether an attribution names a verse of the Bible outside Proverbs and
    Ecclesiastes, whose sayings stand alone."""
    return author.startswith("The Bible") and not WISDOM_BOOKS_RE.match(author)


def rank(citations):
    """The citations best first: a reader's verdict first (see readings.py);
    then, at equal weight, a sentence before a phrase, a sure one before a
    doubtful one, a proverb before the rest, a psalm after them. A short
    attribution goes last whatever was read."""
    return sorted(citations, key=lambda c: (
        "attribution" in c.failed, readings.TIERS[c.verdict], c.lost,
        bool(c.failed & POOR_READING), c.doubtful,
        1 if c.flawless_only else 0 if c.source == "kjv" else 0.5, tie_break(c.flat)))


def report(citations, chosen, definitions, read, readings_count):
    out = sys.stderr
    by_verdict = ", ".join("%s %d" % (v or "unread", sum(
        1 for c in chosen + definitions if c.verdict == v)) for v in ("G", "R", "T", "", "D", "P"))
    print("%d candidates carry one of %d readings; chosen by verdict: %s"
          % (read, readings_count, by_verdict), file=out)
    print("%d citations and verses are candidates; each rule keeps:" % len(citations), file=out)
    for name, weight in WEIGHTS:
        kept = sum(1 for c in citations if name not in c.failed)
        print("  %-11s (weight %d) %6d" % (name, weight, kept), file=out)
    print("  every rule           %6d" % sum(1 for c in citations if not c.failed), file=out)
    beyond = sum(1 for c in citations if "fragment" in c.failed and "sentence" not in c.failed)
    print("the fragment rule fails %d that the sentence rule passes" % beyond, file=out)
    every = [c.lost for c in citations]
    print("candidates by weight lost: %s" % ", ".join(
        "%d: %d" % (w, every.count(w)) for w in range(max(every) + 1) if every.count(w)), file=out)
    lost = [c.lost for c in chosen]
    verses = sum(1 for c in chosen if c.source == "kjv")
    print("chosen: %d citations, %d verses, %d definitions; by weight lost: %s"
          % (len(chosen) - verses, verses, len(definitions),
             ", ".join("%d: %d" % (w, lost.count(w)) for w in range(max(lost) + 1))), file=out)
    short = {}
    for candidate in chosen:
        why = attributions.shortfall(candidate.author)
        if why:
            short[why] = short.get(why, 0) + 1
    print("attributions still short of a full name: %d (%s)" % (sum(short.values()), ", ".join(
        "%s %d" % (why, n) for why, n in sorted(short.items())) or "none"), file=out)


def read_word_lists(paths):
    """The words of the word lists, in lower case."""
    words = set()
    for path in paths:
        with open(path, encoding="utf-8") as stream:
            words.update(line.strip().lower() for line in stream)
    return words


def main():
    if len(sys.argv) < 5:
        sys.exit("usage: build_collection.py GCIDE_DICTD_DIR DEVIL_DICTD_DIR SWORD_DIR"
                 " WORD_LIST...")
    definitions = devil_definitions.read_candidates(sys.argv[2])
    citations, headwords, verbs = gcide_quotations.read_candidates(sys.argv[1])
    mended = bible_references.mend_references(
        citations, kjv_verses.read_verses(sys.argv[3], kjv_verses.ALL_BOOKS), sameness_key)
    citations += kjv_verses.read_candidates(sys.argv[3])
    citations += henry_sayings.read_candidates(sys.argv[3])
    verdicts = readings.read_readings()
    read = readings.apply_readings(definitions + citations, verdicts)
    known = read_word_lists(sys.argv[4:]) | headwords
    for order, (candidate, tagged) in enumerate(zip(citations, tag_all(
            [tagger_input(c.lines, headwords) for c in citations]))):
        candidate.order = order
        candidate.failed = failed_rules(candidate, tagged, verbs, known)
        candidate.lost = sum(w for name, w in WEIGHTS if name in candidate.failed)
        candidate.doubtful = doubtful_sentence(tagged, verbs)
    # A verse of the books read for their sayings alone comes in when a reader
    # passed it or no rule fails it; one outside the wisdom books, whose
    # "he" is God only in its context, when a reader found it worth reading.
    citations = [c for c in citations
                 if not (c.flawless_only and c.failed and readings.TIERS[c.verdict] > 1)
                 and not (len(c.flat) < READ_ONLY_BELOW and readings.TIERS[c.verdict] > 1)
                 and not (outside_the_wisdom_books(c.author) and c.verdict != "G")]
    definitions = choose([d for d in definitions if d.verdict != "P"], len(definitions))
    wanted = COUNT - len(definitions)
    ranked = rank(citations)
    # One pass over all, so that no citation repeats a definition or its opening words.
    chosen = choose(definitions + ranked, COUNT)[len(definitions):]
    if len(chosen) < wanted:
        sys.exit("only %d citations qualify, %d are needed" % (len(chosen), wanted))
    chosen.sort(key=lambda c: c.order)
    out = sys.stdout
    for entry in chosen + definitions:
        out.write(gcide_quotations.format_text(entry.lines) + "\n\t\t-- " + entry.author
                  + "\n%\n")
    report(citations, chosen, definitions, read, len(verdicts))
    print("Bible references mended from the King James text: %d" % mended, file=sys.stderr)


if __name__ == "__main__":
    main()
