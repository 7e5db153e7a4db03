"""Which kind of reading an entry of the collection is, and who wrote it.

Each rule here reads only the entry's text and its attribution, so that the
mix report (collection_mix.py) and the per-kind collections
(split_collection.py) count the same way, on the bundled file or on anyone's.

  devotional  scripture (an attribution "The Bible, ..." or "The Book of
              Common Prayer"), commentary on it (Matthew Henry's), or a
              passage whose subject is God, sin or salvation, whatever its
              source: the text names God or Christ ("God", "the Lord",
              "Saviour", "the Almighty" ...) or speaks of sin, salvation,
              redemption, repentance, prayer, worship, piety or the gospel.
              The works of wit are left out of the last test: Bierce's
              "PRAY, v. To ask that the laws of the universe be annulled ..."
              has religion as the target of its joke, not as its subject.
  wit         humour and wit: an entry of a work of wit (The Devil's
              Dictionary, the Jargon File), or of an author who wrote
              chiefly to amuse (WITS below), unless devotional.
  literature  everything else: poets, essayists, moralists, historians.

An author's sex and dates come from tables of the names the collection uses;
a name the tables do not hold counts as a man writing before 1850, so that
the shares reported are never more than the sources give.
"""

import re

KINDS = ("wit", "literature", "devotional")

SCRIPTURE_RE = re.compile(r"^(?:The Bible\b|The Book of Common Prayer\b)")
COMMENTARY_RE = re.compile(r"^Matthew Henry\b")
# Capitalised names of God are matched with their capital; the rest in any case.
DIVINE_NAMES_RE = re.compile(
    r"\b(?:God|God's|Gods|Lord|LORD|Lord's|Christ|Christ's|Jesus|Saviour|Savior|Redeemer|"
    r"Almighty|Creator|Maker|Deity|Holy (?:Ghost|Spirit))\b")
DEVOTIONAL_WORDS_RE = re.compile(
    r"(?i)\b(?:sin|sins|sinned|sinning|sinner|sinners|sinful|sinfulness|salvation|redeem|redeemed|"
    r"redemption|repent|repents|repented|repentance|damnation|gospel|scripture|scriptures|"
    r"godly|ungodly|godliness|piety|pious|impiety|prayer|prayers|pray|prayeth|worship|"
    r"worshippers?|devotion|devout|righteousness|unrighteousness|iniquity|iniquities)\b")

# Works written to amuse: every entry of them is humour or wit.
WORKS_OF_WIT = ("Ambrose Bierce, The Devil's Dictionary", "The Jargon File")
# Authors the dictionary cites who wrote chiefly to amuse: satirists,
# comic poets and playwrights, humorists.
WITS = {
    "Samuel Butler, Hudibras", "Jonathan Swift", "Laurence Sterne", "Sydney Smith", "Thomas Hood",
    "Charles Lamb", "Richard Brinsley Sheridan", "William Congreve", "John Gay", "John Arbuthnot",
    "Gelett Burgess", "Oliver Wendell Holmes", "Artemus Ward", "Mark Twain", "Thomas Love Peacock",
    "George Farquhar", "Charles Churchill", "Samuel Garth",
}

# Women the collection cites, by the name it gives them.
WOMEN = {
    "Elizabeth Barrett Browning", "George Eliot", "Harriet Beecher Stowe", "Jean Ingelow",
    "Jane Austen", "Charlotte Bronte", "Harriet Martineau", "Maria Edgeworth", "Hannah More",
    "Lady Mary Wortley Montagu", "Felicia Hemans", "Anna Laetitia Barbauld", "Joanna Baillie",
    "Mary Russell Mitford", "Anna Jameson", "Margaret Oliphant", "Elizabeth Gaskell",
    "Christina Rossetti", "Adelaide Anne Procter", "Emily Dickinson", "Louisa May Alcott",
    "Frances Burney", "Mary Wollstonecraft", "Lydia Sigourney", "Margaret Fuller",
    "Julia Ward Howe", "Mary Howitt",
}
# Voices after 1850: authors born in 1815 or later, whose working lives fall
# after the middle of the century, and works first published after 1850.
AFTER_1850 = {
    "Ambrose Bierce", "The Jargon File", "The Century", "Herbert Spencer", "Matthew Arnold",
    "Rudyard Kipling", "John Campbell Shairp", "Thomas Henry Huxley", "Walter Bagehot",
    "Gelett Burgess", "Gerald Massey", "William Black", "Charles Kingsley", "Bayard Taylor",
    "Sir John Lubbock", "James Russell Lowell", "George Eliot", "John Ruskin",
    "Frederick William Robertson", "John Burroughs", "James Anthony Froude",
    "Henry Thomas Buckle", "William Dean Howells", "Henry James", "Havelock Ellis", "James Bryce",
    "John Morley", "Leslie Stephen", "John Addington Symonds", "George Saintsbury",
    "George Washington Cable", "John Richard Green", "Lyon Playfair", "Compton Reade",
    "Francis Amasa Walker", "Edwin Percy Whipple", "Bishop Arthur Cleveland Coxe",
    "Benjamin Jowett", "John Peile", "Jean Ingelow", "Christina Rossetti", "Emily Dickinson",
    "Louisa May Alcott", "Julia Ward Howe", "Mark Twain", "Artemus Ward", "Walt Whitman",
    "Herman Melville", "Anthony Trollope", "Charlotte Bronte", "Adelaide Anne Procter",
    "Edward Burnett Tylor", "Frederic William Farrar", "Phillips Brooks", "Dinah Craik",
}


def work_of(author):
    """The work an attribution names, or the author when it names none: "The
    Bible, Proverbs 15:1" is the Bible's, "Samuel Butler, Hudibras" Hudibras."""
    if author.startswith("The Bible"):
        return "The Bible"
    for work in WORKS_OF_WIT:
        if author.startswith(work):
            return work
    return author


def author_of(attribution):
    """The person (or collective work) an attribution names."""
    if attribution.startswith("The Bible"):
        return "The Bible"
    if attribution.startswith("The Jargon File"):
        return "The Jargon File"
    name = attribution.split(", ")[0]
    return re.sub(r", translating .*$", "", name)


def is_devotional(text, attribution):
    if SCRIPTURE_RE.match(attribution) or COMMENTARY_RE.match(attribution):
        return True
    if any(attribution.startswith(work) for work in WORKS_OF_WIT):
        return False
    return bool(DIVINE_NAMES_RE.search(text) or DEVOTIONAL_WORDS_RE.search(text))


def is_wit(text, attribution):
    if is_devotional(text, attribution):
        return False
    return attribution in WITS or any(attribution.startswith(work) for work in WORKS_OF_WIT)


def kind(text, attribution):
    """One of KINDS."""
    if is_devotional(text, attribution):
        return "devotional"
    return "wit" if is_wit(text, attribution) else "literature"


def is_woman(attribution):
    return author_of(attribution) in WOMEN


def is_after_1850(attribution):
    return author_of(attribution) in AFTER_1850
