"""Tests of the tools that make the bundled collection, and of the collection itself."""

import gzip
import os
import re
import sqlite3
import struct
import sys
import tempfile
import unittest
import unittest.mock
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tools"))

import attributions  # noqa: E402
import collection_kinds  # noqa: E402
import collection_mix  # noqa: E402
import bible_references  # noqa: E402
import build_collection  # noqa: E402
import devil_definitions  # noqa: E402
import gcide_quotations  # noqa: E402
import henry_sayings  # noqa: E402
import kjv_verses  # noqa: E402
import readings  # noqa: E402
import split_collection  # noqa: E402
from candidate import Candidate  # noqa: E402

COLLECTION = os.path.join(ROOT, "data", "quotations")
BASE64 = devil_definitions.BASE64


def encode_number(value):
    digits = ""
    while True:
        digits = BASE64[value % 64] + digits
        value //= 64
        if value == 0:
            return digits


def write_dictd(directory, name, entries):
    """A dictd database: `entries` are (headword, text) in order."""
    data, index = b"", []
    for headword, text in entries:
        raw = text.encode("utf-8")
        index.append("%s\t%s\t%s\n"
                     % (headword, encode_number(len(data)), encode_number(len(raw))))
        data += raw
    with gzip.open(os.path.join(directory, name + ".dict.dz"), "wb") as stream:
        stream.write(data)
    with open(os.path.join(directory, name + ".index"), "w", encoding="utf-8") as stream:
        stream.writelines(sorted(index))


class AuthorNames(unittest.TestCase):
    def test_attributions_are_written_out(self):
        cases = [
            # (the dictionary's attribution, the sense's field labels, the author)
            ("Webster.", (), "John Webster"),
            ("Webster (1654).", (), "John Webster"),
            ("D. Webster.", (), "Daniel Webster"),
            ("Gray.", (), "Thomas Gray"),
            ("Gray.", ("Bot.",), "Asa Gray"),
            ("T. Gray.", (), "Thomas Gray"),
            ("Max Miller.", (), "Max M\u00fcller"),
            ('Max M["u]ller.', (), "Max M\u00fcller"),
            ("Bp. Popteus.", (), "Bishop Beilby Porteus"),
            ("De Quinsey.", (), "Thomas De Quincey"),
            ("Monthly Rev.", (), "The Monthly Review"),
            ("Strand Mag.", (), "The Strand Magazine"),
            ("Rambler.", (), "The Rambler"),
            ("Shak. Hen. V.", (), "William Shakespeare"),
            ("Rom. xii. 9.", (), "The Bible, Romans 12:9"),
            ("Acts xxxvi. 13.", (), "The Bible, Acts 26:13"),
            ("Ps. cli. 2.", (), "The Bible, Psalms"),
            ("J. H. Newman.", (), "John Henry Newman"),
            ("Bp. Fell.", (), "Bishop John Fell"),
            ("Holland.", (), "Philemon Holland"),  # the translator, not J. G. Holland
            ("J. C. Shairp.", (), "John Campbell Shairp"),
            ("Sowth.", (), "Robert South"),  # misspelt
            ("Falcone.", (), "William Falconer"),
            ("Trumbull.", (), "Trumbull"),  # two Trumbulls: left short
        ]
        for attribution, labels, author in cases:
            with self.subTest(attribution=attribution, labels=labels):
                self.assertEqual(gcide_quotations.author_name(attribution, labels), author)

    def test_short_attributions_are_told_and_why(self):
        cases = [
            ("Trumbull", "surname alone"), ("Bishop Fell", "surname alone"),
            ("J. Adams", "initials"), ("Sir T. Smith", "initials"),
            ("William H. Prescott", None), ("Lord Byron", None), ("Junius", None),
            ("The Spectator", None), ("Earl of Roscommon", None), ("Beaumont and Fletcher", None),
            ("The Bible, Proverbs 15:1", None), ("Ambrose Bierce, The Devil's Dictionary", None),
        ]
        for author, why in cases:
            with self.subTest(author=author):
                self.assertEqual(attributions.shortfall(author), why)

    def test_certain_slips_are_mended(self):
        cases = [
            ("Give me mine angle: we 'll to the river there.",
             "Give me mine angle: we'll to the river there."),
            ("He did behave his anger ere 't was spent.",
             "He did behave his anger ere 'twas spent."),
            ("As doth a rock againts the chiding flood.",
             "As doth a rock against the chiding flood."),
            ("Having food and rai ment, let us be content.",
             "Having food and raiment, let us be content."),
            ("The lovers' vows and 'tis the og.", "The lovers' vows and 'tis the of."),
        ]
        for line, mended in cases:
            with self.subTest(line=line):
                self.assertEqual(gcide_quotations.mend_slips(line), mended)


class Acceptance(unittest.TestCase):
    WORDS = ({"because", "they", "durst", "not", "between", "heaven", "and", "earth", "there",
              "stands", "a", "place", "these", "sweets", "ever", "blooming", "the", "king",
              "spoke", "to", "is", "good"}, {"Nell"})

    def test_texts_with_faults_are_refused(self):
        cases = [
            ("Because they durst not, there stands a place.", True),
            ("Bacause they durst not, there stands a place.", False),  # a capitalised typo
            ("Bewixt heaven and earth there stands a place.", False),
            ("Nell spoke to the king, and the king is good.", True),  # a name used often
            ("These ever?blooming sweets there stands a place.", False),  # a lost letter
            ("The king [and Nell spoke to the king is good.", False),  # an unbalanced bracket
            ("The king spoke to Nell . . . and the king is good.", False),  # an elision
            ("the king spoke to Nell, and the king is good.", False),  # no capital
            ("The king spoke.", False),  # too short
        ]
        for text, accepted in cases:
            with self.subTest(text=text):
                self.assertEqual(gcide_quotations.acceptable(text, self.WORDS), accepted)


GCIDE_ENTRIES = """\
Being \\Be"ing\\, n.
   1. Existence. [Obs.]
      [1913 Webster]

            Claudius, thou
            Wast follower of his fortunes in his being.
                                                  --Webster
                                                  (1654).
      [1913 Webster]

   2. (Bot.) A growing thing.
      [1913 Webster]

            An anther is adnate when fixed by its whole length to
            the filament.                         --Gray.
      [1913 Webster]

   3. A living thing.
      [1913 Webster]

            What a sweet being is an honest mind in a man!
                                                  --Beau. & Fl.
      [1913 Webster]

            A later citation that the dictionary's own owners added here.
                                                  --Someone.
      [PJC]

"""


class Citations(unittest.TestCase):
    def test_citations_carry_their_sense_and_source(self):
        with tempfile.TemporaryDirectory() as directory:
            with gzip.open(os.path.join(directory, "gcide.dict.dz"), "wt",
                           encoding="utf-8") as stream:
                # Words used three times count as known, labels used five times as fields.
                stream.write(GCIDE_ENTRIES * 5)
            with open(os.path.join(directory, "gcide.index"), "w", encoding="utf-8") as stream:
                stream.write("being\tA\tB\n")
            found, _, verbs = gcide_quotations.read_candidates(directory)
        by_author = {c.author: c for c in found[:3]}
        self.assertEqual(sorted(by_author), ["Asa Gray", "Beaumont and Fletcher", "John Webster"])
        self.assertEqual(by_author["John Webster"].usage, ("Obs",))
        self.assertEqual(by_author["John Webster"].lines,
                         ["Claudius, thou", "Wast follower of his fortunes in his being."])
        self.assertEqual(gcide_quotations.format_text(by_author["John Webster"].lines),
                         "Claudius, thou\nWast follower of his fortunes in his being.")
        self.assertEqual(by_author["Asa Gray"].fields, ("Bot.",))
        self.assertEqual(by_author["Beaumont and Fletcher"].usage, ())
        self.assertNotIn("Someone", [c.author for c in found])

    def test_verbs_are_the_headwords_given_as_verbs(self):
        lines = ['Abandon \\A*ban"don\\ ([.a]*b[a^]n"d[u^]n), v. t. [imp. & p. p.',
                 'Abide \\A*bide"\\, v. i. [imp. {Abode}', 'Being \\Be"ing\\, n.',
                 '   Abase, v. t., in a definition']
        self.assertEqual(gcide_quotations.read_verbs(lines), {"abandon", "abide"})

    def test_sense_labels(self):
        fields = {"Bot.", "Law"}
        cases = [
            ("   2. (Bot.) A growing thing.", ("Bot.",), ()),
            ("   3. (Fig.) A likeness.", (), ()),
            ("   1. Existence. [Obs.]", (), ("Obs",)),
            ("   1. Existence. [Obs. or R.]", (), ("Obs",)),
            ("   1. A house. [Prov. Eng.]", (), ()),
        ]
        for sense, want_fields, want_usage in cases:
            with self.subTest(sense=sense):
                self.assertEqual(gcide_quotations.sense_labels(sense, fields),
                                 (want_fields, want_usage))


DEVIL_ENTRIES = [
    ("abdication", "ABDICATION, n.  An act whereby a sovereign attests his sense of the\n"
                   "high temperature of the throne.\n\n"
                   "    Poor Isabella's Dead, whose abdication\n"
                   "    Set all tongues wagging in the Spanish nation.\n"
                   "                                                                  G.J.\n\n"),
    ("abnormal", "ABNORMAL, adj.  Not conforming to standard.  Wherefore the _lexicographer_\n"
                 "adviseth the straiter [sic] resemblance of the Average Man.\n\n"),
    ("harangue", "HARANGUE, n.  A speech by an opponent, who is known as an harrangue-\n"
                 "outang.\n\n"),
    ("impostor", "IMPOSTOR n.  A rival aspirant to public honors.\n\n"),
    ("epitaph", "EPITAPH, n.  An inscription on a tomb, showing that virtues acquired by\n"
                "death have a retroactive effect.  Following is a touching example:\n\n"
                "    Here lie the bones of Parson Platt.\n\n"),
    ("ax", "AX, n.  A tool.\n\n"),
    ("art", "ART, n.  This word has no definition.  Its origin is related as follows\n"
            "by the ingenious Father Gassalasca Jape, S.J.\n\n"),
    ("african", "AFRICAN, n.  A slur stands in this definition's place here.\n\n"),
    ("publish", "PUBLISH, n.  In literary affairs, to become the fundamental element in a\n"
                "cone of critics.\n\n"),
    ("adage", "ADAGE, n.  Boned wisdom for weak teeth.\n\n"),
    ("birth", "BIRTH, n.  The first and direst of all disasters.  As to the nature of it\n"
              "there appears to be no uniformity." + "  Castor and Pollux were born from the egg."
              * 9 + "\n\n"),
    ("frog", "FROG, n.  A reptile whose legs the learned Dr. Schliemann and Mr. G. Platt\n"
             "found edible.  So it was." + "  So it was." * 30 + "\n\n"),
    ("elegy", "ELEGY, n.  A composition in verse that aims at the dampest kind of dejection.\n"
              "The most famous English example begins somewhat like this:\n\n"
              "    The cur foretells the knell of parting day;\n\n"),
]


class DevilDefinitions(unittest.TestCase):
    def test_definitions_are_written_as_quotations(self):
        with tempfile.TemporaryDirectory() as directory:
            write_dictd(directory, "devil", [("00databaseinfo", "The preface.\n")]
                        + DEVIL_ENTRIES)
            found = [c.flat for c in devil_definitions.read_candidates(directory)]
        self.assertEqual(found, [
            "ABDICATION, n. An act whereby a sovereign attests his sense of the high "
            "temperature of the throne.",
            "ABNORMAL, adj. Not conforming to standard. Wherefore the lexicographer adviseth "
            "the straiter resemblance of the Average Man.",
            "HARANGUE, n. A speech by an opponent, who is known as an harangue-outang.",
            "IMPOSTOR, n. A rival aspirant to public honors.",
            "EPITAPH, n. An inscription on a tomb, showing that virtues acquired by death have a "
            "retroactive effect.",
            "ART, n. This word has no definition.",
            "PUBLISH, v. In literary affairs, to become the fundamental element in a cone of "
            "critics.",
            "ADAGE, n. Boned wisdom for weak teeth.",
            "BIRTH, n. The first and direst of all disasters.",
            "FROG, n. A reptile whose legs the learned Dr. Schliemann and Mr. G. Platt found "
            "edible.",
            "ELEGY, n. A composition in verse that aims at the dampest kind of dejection.",
        ])  # the epitaph, the art and the elegy lead on to what follows, and the birth and
        # the frog are too long, so each keeps its first sentence (no title or initial ends
        # one); the ax is too short; the African is left out


def write_sword_module(directory, testament, entries, module=kjv_verses.MODULE):
    """A SWORD zText or zCom testament of `entries`, each book's texts in one zlib block."""
    blocks, index, data, block = [], b"", b"", b""
    for text in entries:
        if text is None:  # a new book starts a new block
            if block:
                packed = zlib.compress(block)
                blocks.append((len(data), len(packed), len(block)))
                data += packed
            block = b""
            continue
        raw = text.encode("utf-8")
        index += struct.pack("<IIH", len(blocks), len(block), len(raw))
        block += raw
    packed = zlib.compress(block)
    blocks.append((len(data), len(packed), len(block)))
    data += packed
    module = os.path.join(directory, module)
    os.makedirs(module, exist_ok=True)
    for ending, content in (("bzs", b"".join(struct.pack("<III", *b) for b in blocks)),
                            ("bzv", index), ("bzz", data)):
        with open(os.path.join(module, testament + "." + ending), "wb") as stream:
            stream.write(content)


class BibleVerses(unittest.TestCase):
    def test_verses_are_read_without_markup(self):
        proverbs = [None, '<div osisID="Prov" sID="b1" type="book"/> <title>Proverbs</title>']
        for chapter in range(1, 32):
            proverbs.append('<chapter n="%d" osisID="Prov.%d" sID="Prov.%d"/>'
                            % (chapter, chapter, chapter))
            proverbs.append("The %d. verse of the chapter, long enough to be a saying." % chapter)
        proverbs[-1] = ('<div type="x-milestone" subType="x-preverse" sID="pv1"/>\u00b6 A '
                        '<w lemma="strong:H4617">soft</w> answer turneth away wrath: but '
                        '<w lemma="strong:H6089">grievous</w> words stir up anger.<note '
                        'placement="foot"><reference>15.1</reference>soft: Heb. tender</note>')
        proverbs.insert(5, '<transChange type="added">is</transChange> it so;')  # 2:2
        entries = ["", "<testament/>", None, '<div osisID="Ps" sID="b0" type="book"/>',
                   '<chapter osisID="Ps.1" sID="Ps.1"/>', "Blessed is the man."] + proverbs
        with tempfile.TemporaryDirectory() as directory:
            write_sword_module(directory, "ot", entries)
            write_sword_module(directory, "nt", ["", "<testament/>"])
            books = {"Prov": "Proverbs"}
            verses = kjv_verses.read_verses(directory, books)
            found = kjv_verses.read_candidates(directory, books)
        self.assertEqual(len(verses), 32)
        self.assertEqual(verses[1:3], [("Proverbs", 2, 1, "is it so;"), (
            "Proverbs", 2, 2, "The 2. verse of the chapter, long enough to be a saying.")])
        self.assertEqual((found[-1].flat, found[-1].author),
                         ("A soft answer turneth away wrath: but grievous words stir up anger.",
                          "The Bible, Proverbs 31:1"))
        self.assertEqual(len(found), 31)  # "is it so;" is no saying

    def test_a_book_short_of_chapters_is_an_error(self):
        entries = ["", "<testament/>", None, '<div osisID="Prov" sID="b1" type="book"/>',
                   '<chapter osisID="Prov.1" sID="Prov.1"/>', "A verse."]
        with tempfile.TemporaryDirectory() as directory:
            write_sword_module(directory, "ot", entries)
            write_sword_module(directory, "nt", ["", "<testament/>"])
            with self.assertRaisesRegex(ValueError, "Proverbs: 1 chapters read, 31 expected"):
                kjv_verses.read_verses(directory, {"Prov": "Proverbs"})


class BibleReferences(unittest.TestCase):
    VERSES = [("Psalms", 4, 8, "I will both lay me down in peace, and sleep."),
              ("Psalms", 55, 22, "Cast thy burden upon the LORD, and he shall sustain thee."),
              ("Matthew", 7, 16, "Ye shall know them by their fruits."),
              ("Matthew", 7, 20, "Wherefore by their fruits ye shall know them."),
              ("Ecclesiastes", 1, 2, "Vanity of vanities, saith the Preacher."),
              ("Ecclesiastes", 12, 8, "Vanity of vanities, saith the preacher; all is vanity.")]

    def test_a_wrong_verse_is_mended_only_when_one_verse_holds_the_words(self):
        cases = [  # text, the dictionary's reference, the reference written
            ("Cast thy burden upon the Lord.", "The Bible, Psalms 4:22", "The Bible, Psalms 55:22"),
            ("Ye shall know them by their fruits.", "The Bible, Matthew",
             "The Bible, Matthew 7:16"),
            ("I will both lay me down in peace.", "The Bible, Psalms 4:8", "The Bible, Psalms 4:8"),
            ("Vanity of vanities, saith the Preacher.", "The Bible, Ecclesiastes 3:2",
             "The Bible, Ecclesiastes 3:2"),  # two verses hold it
            ("And sleep. Cast thy burden.", "The Bible, Psalms 4:8", "The Bible, Psalms 4:8"),
            ("Cast thy burden upon the Lord.", "William Shakespeare", "William Shakespeare"),
        ]
        citations = [Candidate([text], text, author) for text, author, _ in cases]
        mended = bible_references.mend_references(citations, self.VERSES,
                                                  build_collection.sameness_key)
        self.assertEqual([c.author for c in citations], [want for _, _, want in cases])
        self.assertEqual(mended, 2)


class HenrySayings(unittest.TestCase):
    def test_the_bibles_words_are_told(self):
        runs = {tuple("now is the day of".split()), tuple("is the day of salvation".split()),
                tuple("behold now is the accepted".split()),
                tuple("now is the accepted time".split())}
        for sentence, share in [
                ("Behold now is the accepted time, now is the day of salvation.", 1.0),
                ("Satan teaches men first to doubt, and then to deny.", 0.0),
                ("The day of salvation is now, for the young as for the old.", 0.0),
                ("Trust him: now is the day of salvation.", 0.75), ("", 0.0)]:
            with self.subTest(sentence=sentence):
                self.assertAlmostEqual(henry_sayings.scripture_share(sentence, runs), share)

    def test_sentences_of_each_comment_once(self):
        comment = ('<div type="x-milestone" subType="x-preverse" sID="pv1"/><title type="x-s2">'
                   'Chapter 1</title> <table> <row><cell>The creation.</cell><cell>(1-2)</cell>'
                   '</row> </table> <hi type="bold">Verses 1-2</hi> <div sID="gen4" type="x-p"/>'
                   ' Satan teaches men first to doubt, and then to deny. The faithful servant,'
                   ' says St. Paul, is found at his post when his master comes. See verse 3 of this'
                   ' chapter, and the note upon it. Short one. It is \u201cquoted\u201d, and so'
                   ' is not ASCII at all, though long enough. Some way or other, God will'
                   ' water the plants of his own planting! What is a man profited, if he gain'
                   ' the whole world, and lose his own soul?')
        verse = ('<w lemma="strong:G5101">For what</w> is a man profited, if he shall gain the'
                 ' whole world, and lose his own soul?')
        with tempfile.TemporaryDirectory() as directory:
            # Two verses of a passage share its comment.
            write_sword_module(directory, "ot", ["", "<testament/>", None, comment, comment],
                               henry_sayings.MODULE)
            write_sword_module(directory, "nt", ["", "<testament/>"], henry_sayings.MODULE)
            write_sword_module(directory, "ot", ["", "<testament/>"])
            write_sword_module(directory, "nt", ["", "<testament/>", None,
                                                 '<div osisID="Matt" sID="b1" type="book"/>',
                                                 '<chapter osisID="Matt.16" sID="Matt.16"/>',
                                                 verse])
            found = henry_sayings.read_candidates(directory)
        self.assertEqual([(c.flat, c.author, c.source, c.flawless_only) for c in found], [
            ("Satan teaches men first to doubt, and then to deny.",
             "Matthew Henry, Concise Commentary", "henry", True),
            ("The faithful servant, says St. Paul, is found at his post when his master comes.",
             "Matthew Henry, Concise Commentary", "henry", True),  # "St." ends no sentence
            ("Some way or other, God will water the plants of his own planting!",
             "Matthew Henry, Concise Commentary", "henry", True)])


def tagged(text):
    """Tags given by hand, in the tagger's form: "the/det cat/nn sat/vbd ./pp"."""
    return [tuple(token.rsplit("/", 1)) for token in text.split()]


class Ranking(unittest.TestCase):
    def candidate(self, flat, lines=None, fields=(), usage=(), author="William Shakespeare"):
        return Candidate(lines or [flat], flat, author, fields, usage)

    def test_each_rule_fails_what_it_should(self):
        cases = [
            ("The quality of mercy is not strained, it droppeth as the gentle rain.",
             "the/det quality/nn of/in mercy/nn is/vbz not/rb strained/vbn ,/ppc it/prp "
             "drops/vbz as/in the/det gentle/jj rain/nn ./pp", {}, set()),
            ("A man who is being strangled in the dark of the night.",
             "a/det man/nn who/wp is/vbz being/vbg strangled/vbn in/in the/det dark/nn "
             "of/in the/det night/nn ./pp", {}, {"sentence"}),
            ("He went to the town and bought a loaf of bread there.",
             "he/prp went/vbd to/to the/det town/nn and/cc bought/vbd a/det loaf/nn of/in "
             "bread/nn there/rb ./pp", {}, {"opening", "narrative", "general"}),
            ("He that trusts every one without reserve will at last be deceived.",
             "he/prp that/wdt trusts/vbz every/det one/nn without/in reserve/nn will/md at/in "
             "last/jj be/vb deceived/vbn ./pp", {}, set()),
            ("Hath no man a word to say for the poor soul in this town?",
             "has/vbz no/det man/nn a/det word/nn to/to say/vb for/in the/det poor/jj soul/nn "
             "in/in this/det town/nn ?/pp", {}, set()),
            ("Was a follower of his fortunes in his being and his death.",
             "was/vbd a/det follower/nn of/in his/prps fortunes/nns in/in his/prps being/nn "
             "and/cc his/prps death/nn ./pp", {}, {"opening", "narrative", "general"}),
            ("Full many a gem of purest ray serene The dark caves of ocean bear.",
             "full/jj many/jj a/det gem/nn of/in purest/jjs ray/nn serene/jj the/det dark/jj "
             "caves/nns of/in ocean/nn bear/vbp ./pp", {}, {"verse"}),
            ("The king [Lear] is a man more sinned against than sinning.",
             "the/det king/nn [/ppl lear/nnp ]/ppr is/vbz a/det man/nn more/rbr sinned/vbn "
             "against/in than/in sinning/vbg ./pp", {}, {"insertion"}),
            ("The defendant is estopped by his own deed from the claim.",
             "the/det defendant/nn is/vbz estopped/vbn by/in his/prps own/jj deed/nn from/in "
             "the/det claim/nn ./pp", {"fields": ("Law",)}, {"sense", "technical"}),
            ("Love is blind and lovers cannot see.",
             "love/nn is/vbz blind/jj and/cc lovers/nns can/md not/rb see/vb ./pp", {},
             {"length"}),
            # Verbs the tagger misreads, known from the dictionary's verbs.
            ("A man that flattereth his neighbor, spreadeth a net for his feet.",
             "a/det man/nn that/in flatters/nns his/prps neighbor/nn ,/ppc spreads/nns a/det "
             "net/jj for/in his/prps feet/nns ./pp", {}, set()),
            ("The stake that shall be ordained on either side of the field.",
             "the/det stake/nn that/in shall/md be/vb ordained/vbn on/in either/det side/nn "
             "of/in the/det field/nn ./pp", {}, {"sentence"}),
            ("What conatus could give prickles to the porcupine or hedgehog?",
             "what/wp conatus/nn could/md give/vb prickles/nns to/to the/det porcupine/nn "
             "or/cc hedgehog/nn ?/pp", {}, set()),
            ("Its seven colors, that diversify all the face of nature.",
             "its/prps seven/cd colors/nns ,/ppc that/in diversify/vb all/det the/det face/nn "
             "of/in nature/nn ./pp", {}, {"sentence", "opening", "general"}),
            ("Sequelae, or thoughts suggested by the preceding aphorisms.",
             "sequelae/nn ,/ppc or/cc thoughts/nns suggested/vbd by/in the/det preceding/jj "
             "aphorisms/nns ./pp", {}, {"sentence", "general"}),
            ("Leave there thy gift before the altar and go thy way.",
             "leave/nn there/rb your/prps gift/nn before/in the/det altar/nn and/cc go/vb "
             "your/prps way/nn ./pp", {}, {"general"}),  # an address to someone
            ("Of conation, in other words, of desire and of will.",
             "of/in conation/nn ,/ppc in/in other/jj words/nns ,/ppc of/in desire/nn and/cc "
             "of/in will/md ./pp", {}, {"sentence", "general"}),
            # Cut off: a subordinate clause alone, a verb with no subject.
            ("After the two wayfarers had crossed the brook at the ford.",
             "after/in the/det two/cd wayfarers/nns had/vbd crossed/vbn the/det brook/nn at/in "
             "the/det ford/nn ./pp", {}, {"fragment", "narrative", "general"}),
            ("And flourishes his blade in spite of me and of my men.",
             "and/cc flourishes/vbz his/prps blade/nn in/in spite/nn of/in me/prp and/cc of/in "
             "my/prps men/nns ./pp", {}, {"fragment", "opening", "general"}),
            ("When the wind blows, the cradle will rock in the tree.",
             "when/wrb the/det wind/nn blows/vbz ,/ppc the/det cradle/nn will/md rock/vb in/in "
             "the/det tree/nn ./pp", {}, set()),
            # Technical: a technical work, a definition in a science's words.
            ("The land is to be laid up in ridges before the winter.",
             "the/det land/nn is/vbz to/to be/vb laid/vbn up/rp in/in ridges/nns before/in "
             "the/det winter/nn ./pp", {"author": "John Mortimer"}, {"technical"}),
            ("Cathartine is the bitter, purgative principle of senna and its salts.",
             "cathartine/nn is/vbz the/det bitter/jj ,/ppc purgative/jj principle/nn of/in "
             "senna/nn and/cc its/prps salts/nns ./pp", {}, {"technical"}),
            ("Wisdom is the principal thing; therefore get wisdom.",
             "wisdom/nn is/vbz the/det principal/jj thing/nn ;/pps therefore/rb get/vb "
             "wisdom/nn ./pp", {}, set()),
            # An author the table could not write out in full.
            ("The consideration of these nice questions has given rise to ethics.",
             "the/det consideration/nn of/in these/det nice/jj questions/nns has/vbz given/vbn "
             "rise/nn to/to ethics/nns ./pp", {"author": "Trumbull"}, {"attribution"}),
        ]
        verbs = {"flatter", "spread", "leave", "go", "give", "diversify"}
        for flat, tags, labels, failed in cases:
            with self.subTest(flat=flat):
                candidate = self.candidate(flat, **labels)
                self.assertEqual(build_collection.failed_rules(candidate, tagged(tags), verbs),
                                 failed)

    def test_typos_are_found(self):
        known = {"the", "king", "spoke", "to", "his", "men", "and", "love", "he", "be",
                 "place", "hath", "rock", "against", "is", "good", "them", "my"}
        cases = [
            ("The king spoke to his men, and he loveth them.", False),  # an archaic ending
            ("The king spoke to his men, and he lond them.", True),  # no word list knows it
            ("The king spoke to the' men, and he is good.", True),  # a space after "the'"
            ("The king spoke to my 'prentice, and he is good.", False),  # an elision
            ("The king spoke to his men. and he hath them.", True),  # a stop, then lower case
            ("The king spoke to his men, and Lond is good.", False),  # a name is not judged
            ("The king is placèd against the rock.", False),  # accents aside
        ]
        for flat, typo in cases:
            with self.subTest(flat=flat):
                self.assertEqual(build_collection.has_typo(flat, known), typo)

    def test_general_statements_go_first(self):
        known = {"a", "man", "may", "the", "is", "sort", "of", "wit", "whole", "comedy", "he",
                 "there"}
        cases = [
            # (text, tags, source, is it general)
            ("A man may mistake the love of virtue for the practice of it.",
             "a/det man/nn may/md mistake/vb the/det love/nn of/in virtue/nn for/in the/det "
             "practice/nn of/in it/prp ./pp", "gcide", True),
            ("The whole comedy is a sort of El Dorado of wit.",  # a name inside
             "the/det whole/jj comedy/nn is/vbz a/det sort/nn of/in el/nnp dorado/nnp of/in "
             "wit/nn ./pp", "gcide", False),
            ("He knits his brow and shows an angry eye.",  # who is he?
             "he/prp knits/vbz his/prps brow/nn and/cc shows/vbz an/det angry/jj eye/nn ./pp",
             "gcide", False),
            ("I wish there may be in this poem any instance of good imagery.",  # a speaker
             "i/prp wish/vbp there/ex may/md be/vb in/in this/det poem/nn any/det instance/nn "
             "of/in good/jj imagery/nn ./pp", "gcide", False),
            ("The victim broke in pieces the instruments that had solaced him.",  # the past
             "the/det victim/nn broke/vbd in/in pieces/nns the/det instruments/nns that/wdt "
             "had/vbd solaced/vbn him/prp ./pp", "gcide", False),
            ("He that keepeth his mouth keepeth his life.",  # a proverb's "he" is anyone
             "he/prp that/wdt keeps/vbz his/prps mouth/nn keeps/vbz his/prps life/nn ./pp",
             "kjv", True),
        ]
        for flat, tags, source, general in cases:
            with self.subTest(flat=flat):
                candidate = Candidate([flat], flat, "Samuel Johnson", source=source)
                failed = build_collection.failed_rules(candidate, tagged(tags), known=known)
                self.assertEqual("general" not in failed, general)

    def test_a_sentence_on_misread_verbs_alone_is_doubtful(self):
        cases = [
            ("peace/nn to/to arise/vb out/in of/in discord/nn fomented/nn in/in the/det "
             "empire/nn ./pp", True),
            ("the/det wind/nn blows/vbz ./pp", False),
        ]
        for tags, doubtful in cases:
            with self.subTest(tags=tags):
                verbs = {"foment", "peace"}
                self.assertEqual(build_collection.doubtful_sentence(tagged(tags), verbs), doubtful)

    def test_a_saying_of_its_own_is_judged_on_length_alone(self):
        flat = "Pride goeth before destruction, and an haughty spirit before a fall."
        candidate = Candidate([flat], flat, "The Bible, Proverbs 16:18", source="kjv",
                              standalone=True)
        tags = tagged("pride/nn goes/nns before/in destruction/nn ,/ppc and/cc an/det "
                      "haughty/jj spirit/nn before/in a/det fall/nn ./pp")
        self.assertEqual(build_collection.failed_rules(candidate, tags), set())

    def test_verse_lines_are_judged_one_by_one(self):
        lines = ["Full many a gem of purest ray serene", "The dark caves of ocean bear."]
        candidate = self.candidate(" ".join(lines), lines)
        tags = tagged("full/jj many/jj a/det gem/nn of/in purest/jjs ray/nn serene/jj the/det "
                      "dark/jj caves/nns of/in ocean/nn bear/vbp ./pp")
        self.assertEqual(build_collection.failed_rules(candidate, tags), set())

    def test_archaic_words_reach_the_tagger_in_modern_dress(self):
        self.assertEqual(build_collection.tagger_input(
            ["Thou art the man that loveth;", "Hath he not, knowest thou, walketh he?",
             "Art thou our slave?"], {"love", "you", "has", "are"}),
            "you are the man that loves; has he not, know you, walks he? are you our slave?")

    def test_the_same_text_and_an_opening_are_kept_once(self):
        ranked = [Candidate([text], text, "") for text in [
            "The wheel is come full circle.",
            "the wheel is come -- full circle!",  # the same, ignoring case and punctuation
            "The wheel is come full circle; I am here.",  # the first is its opening words
            "The wheel is come.",  # the opening words of the first
            "The wheel is comely.",  # not at a word's end: kept
            "Ripeness is all.",
        ]]
        chosen = [c.flat for c in build_collection.choose(ranked, 10)]
        self.assertEqual(chosen, ["The wheel is come full circle.", "The wheel is comely.",
                                  "Ripeness is all."])
        self.assertEqual(len(build_collection.choose(ranked, 2)), 2)

    def test_a_verse_held_whole_in_another_is_kept_once(self):
        ranked = [Candidate([text], text, author, source=source) for text, author, source in [
            ("I said in mine heart, God shall judge the righteous and the wicked: for there is"
             " a time.", "The Bible, Ecclesiastes 3:17", "kjv"),
            ("God shall judge the righteous and the wicked.", "The Bible, Ecclesiastes 3:17",
             "gcide"),
            ("Now is the day of salvation.", "Matthew Henry, Concise Commentary", "henry"),
            ("Behold, now is the day of salvation.", "The Bible, 2 Corinthians 6:2", "kjv"),
            # Outside the scripture, a text may hold another's words.
            ("The righteous and the wicked.", "John Milton", "gcide")]]
        chosen = [c.flat for c in build_collection.choose(ranked, 10)]
        self.assertEqual(chosen, [ranked[0].flat, ranked[2].flat, ranked[4].flat])

    def test_a_voice_is_capped(self):
        ranked = [Candidate([text], text, "", source=source) for text, source in [
            ("Pride goeth before destruction.", "kjv"), ("Ripeness is all.", "gcide"),
            ("Satan teaches men first to doubt.", "henry"),
            ("A soft answer turneth away wrath.", "kjv"), ("Vanity of vanities.", "kjv"),
            ("Some way or other, God will water his plants.", "henry")]]
        chosen = [c.flat for c in build_collection.choose(ranked, 10, {"kjv": 2, "henry": 1})]
        self.assertEqual(chosen, ["Pride goeth before destruction.", "Ripeness is all.",
                                  "Satan teaches men first to doubt.",
                                  "A soft answer turneth away wrath."])


class Readings(unittest.TestCase):
    """The readers' verdicts, and how they order the candidates."""

    def write(self, text):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        path = os.path.join(directory.name, "readings")
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(text)
        return path

    def test_lines_are_read_and_the_last_for_a_key_counts(self):
        good, mended = readings.key("Ripeness is all."), readings.key("Cupid is knavish lad.")
        path = self.write("%s P\n%s G\n%s T Cupid is a knavish lad.\n" % (good, good, mended))
        self.assertEqual(readings.read_readings(path),
                         {good: ("G", None), mended: ("T", "Cupid is a knavish lad.")})

    def test_malformed_lines_are_refused(self):
        for line in ["0123456789abcdef X", "0123456789abcde G", "0123456789abcdef T",
                     "0123456789abcdef G text after a verdict", "0123456789ABCDEF G", ""]:
            with self.subTest(line=line):
                with self.assertRaises(ValueError):
                    readings.read_readings(self.write(line + "\n"))

    def test_verdicts_are_given_and_slips_mended(self):
        cases = [  # (lines, reading, verdict, lines after)
            (["Ripeness is all."], "G", "G", ["Ripeness is all."]),
            (["Ripeness is all."], None, "", ["Ripeness is all."]),
            (["Each ounce of dross coats its ounce of gold."],
             "T Each ounce of dross costs its ounce of gold.", "T",
             ["Each ounce of dross costs its ounce of gold."]),
            # A mend may part verse run together as prose, or join it.
            (["Pleasures are like poppies spread, You seize the flower."],
             "T Pleasures are like poppies spread, / You seize the flower.", "T",
             ["Pleasures are like poppies spread,", "You seize the flower."]),
        ]
        for lines, reading, verdict, after in cases:
            with self.subTest(lines=lines, reading=reading):
                candidate = Candidate(list(lines), " ".join(lines), "A. Author")
                table = {} if reading is None else {
                    readings.key(candidate.flat): (reading[0], reading[2:] or None)}
                self.assertEqual(readings.apply_readings([candidate], table), int(bool(reading)))
                self.assertEqual((candidate.verdict, candidate.lines, candidate.flat),
                                 (verdict, after, " ".join(after)))

    def test_a_verdict_outranks_the_rules(self):
        def candidate(text, verdict, failed=()):
            return Candidate([text], text, "", verdict=verdict, failed=set(failed),
                             lost=sum(w for name, w in build_collection.WEIGHTS if name in failed))
        ranked = build_collection.rank([
            candidate("Poor but flawless.", "P"),
            candidate("Doubted by a second reader.", "D"),
            candidate("Unread.", ""),
            candidate("Readable but short.", "R", ["length"]),
            candidate("Good though the rules frown.", "G", ["sentence", "opening"]),
            candidate("Good but half a name.", "G", ["attribution"]),
            candidate("Mended.", "T")])
        self.assertEqual([c.flat for c in ranked], [
            "Good though the rules frown.", "Mended.", "Readable but short.", "Unread.",
            "Doubted by a second reader.", "Poor but flawless.", "Good but half a name."])

    def test_verses_outside_the_wisdom_books_are_told(self):
        for author, outside in [("The Bible, Proverbs 15:1", False),
                                ("The Bible, Ecclesiastes 1:2", False),
                                ("The Bible, Job 28:20", True), ("The Bible, Psalms 46:1", True),
                                ("The Bible", True), ("John Milton", False),
                                ("Matthew Henry, Concise Commentary", False)]:
            with self.subTest(author=author):
                self.assertEqual(build_collection.outside_the_wisdom_books(author), outside)

    def test_the_bundled_readings_are_well_formed(self):
        self.assertGreater(len(readings.read_readings()), 0)


class CollectionMix(unittest.TestCase):
    def test_each_entry_has_one_kind(self):
        cases = [
            # (text, attribution, kind)
            ("A soft answer turneth away wrath.", "The Bible, Proverbs 15:1", "devotional"),
            ("Satan teaches men first to doubt.", "Matthew Henry, Concise Commentary",
             "devotional"),
            ("Prayer ardent opens heaven.", "Edward Young", "devotional"),
            ("The fear of God is the beginning of it.", "Robert South", "devotional"),
            ("To err is human, to forgive divine.", "Alexander Pope", "literature"),
            ("The gods approve the depth, and not the tumult, of the soul.",
             "William Wordsworth", "literature"),
            ("PRAY, v. To ask that the laws of the universe be annulled.",
             "Ambrose Bierce, The Devil's Dictionary", "wit"),
            ("He that lives upon hope will die fasting.", "Benjamin Franklin", "literature"),
            ("Great wits are sure to madness near allied.", "Jonathan Swift", "wit"),
            ("A sinner's wit.", "Jonathan Swift", "devotional"),
            ("BENCHMARK, n. An inaccurate measure of computer performance.",
             "The Jargon File 4.4.7", "wit"),
        ]
        for text, attribution, kind in cases:
            with self.subTest(text=text):
                self.assertEqual(collection_kinds.kind(text, attribution), kind)

    def test_authors_works_women_and_dates(self):
        cases = [
            # (attribution, author, work, a woman, after 1850)
            ("The Bible, Proverbs 15:1", "The Bible", "The Bible", False, False),
            ("Ambrose Bierce, The Devil's Dictionary", "Ambrose Bierce",
             "Ambrose Bierce, The Devil's Dictionary", False, True),
            ("Benjamin Jowett, translating Thucydides", "Benjamin Jowett",
             "Benjamin Jowett, translating Thucydides", False, True),
            ("George Eliot", "George Eliot", "George Eliot", True, True),
            ("Elizabeth Barrett Browning", "Elizabeth Barrett Browning",
             "Elizabeth Barrett Browning", True, False),
            ("The Jargon File 4.4.7", "The Jargon File", "The Jargon File", False, True),
            ("A Name No Table Holds", "A Name No Table Holds", "A Name No Table Holds", False,
             False),
        ]
        for attribution, author, work, woman, later in cases:
            with self.subTest(attribution=attribution):
                self.assertEqual(collection_kinds.author_of(attribution), author)
                self.assertEqual(collection_kinds.work_of(attribution), work)
                self.assertEqual(collection_kinds.is_woman(attribution), woman)
                self.assertEqual(collection_kinds.is_after_1850(attribution), later)

    def test_a_text_collection_is_spread_as_quip_db_spreads_it(self):
        cases = [
            # (entries, numbers, numbers each entry takes)
            (3, 10, [4, 3, 3]),
            (2, 15598, [7799, 7799]),
            (5200, 15598, [3] * 5198 + [2, 2]),
            (4, 3, [1, 1, 1, 0]),
        ]
        for count, numbers, taken in cases:
            with self.subTest(count=count, numbers=numbers):
                entries = ["entry %d" % n for n in range(count)]
                drawn = collection_mix.spread(entries, numbers)
                self.assertEqual(len(drawn), numbers)
                self.assertEqual([drawn.count(entry) for entry in entries], taken)

    def test_a_collection_is_split_into_one_file_per_kind(self):
        entries = ["Great wits are sure to madness near allied.\n\t\t-- Jonathan Swift",
                   "To err is human, to forgive divine.\n\t\t-- Alexander Pope",
                   "A soft answer turneth away wrath.\n\t\t-- The Bible, Proverbs 15:1",
                   "An entry with no attribution, 10%\nof it wrapped.",
                   "ABSURDITY, n. A statement or belief.\n\t\t-- " + devil_definitions.AUTHOR]
        with tempfile.TemporaryDirectory() as directory:
            source = os.path.join(directory, "quotations")
            with open(source, "w", encoding="utf-8") as stream:
                stream.write("".join(entry + "\n%\n" for entry in entries))
            arguments = ["split_collection.py", source, os.path.join(directory, "kinds")]
            with unittest.mock.patch.object(sys, "argv", arguments):
                self.assertEqual(split_collection.main(), 0)
            written = {kind: collection_mix.read_text_collection(
                os.path.join(directory, "kinds", kind)) for kind in collection_kinds.KINDS}
        self.assertEqual(written, {"wit": [entries[0], entries[4]],
                                   "literature": [entries[1], entries[3]],
                                   "devotional": [entries[2]]})

    def test_a_database_and_its_text_give_the_same_figures(self):
        entries = ["Great wits are sure to madness near allied.\n\t\t-- Jonathan Swift",
                   "A soft answer turneth away wrath.\n\t\t-- The Bible, Proverbs 15:1",
                   "Best grief is tongueless, " + "and long " * 20 + "\n\t\t-- George Eliot"]
        with tempfile.TemporaryDirectory() as directory:
            text_path = os.path.join(directory, "quotations")
            with open(text_path, "w", encoding="utf-8") as stream:
                stream.write("".join(entry + "\n%\n" for entry in entries))
            database_path = os.path.join(directory, "fortunes.db")
            connection = sqlite3.connect(database_path)
            connection.execute("CREATE TABLE fortunes (id INTEGER PRIMARY KEY, fortune TEXT, "
                               "length INTEGER)")
            drawn = collection_mix.spread(entries)
            connection.executemany("INSERT INTO fortunes VALUES (?, ?, ?)", [
                (number, fortune, len(fortune)) for number, fortune in enumerate(drawn, 1)])
            connection.commit()
            connection.close()
            self.assertTrue(collection_mix.is_database(database_path))
            self.assertFalse(collection_mix.is_database(text_path))
            from_text = collection_mix.spread(collection_mix.read_text_collection(text_path))
            from_database = collection_mix.read_database(database_path)
        self.assertEqual(from_text, from_database)
        counts, authors, works = collection_mix.mix(from_database)
        self.assertEqual(counts, {"numbers": 15598, "distinct": 3, "devotional": 5199,
                                  "wit": 5200, "women": 5199, "after 1850": 5199,
                                  "long": 5199})
        self.assertEqual(authors["The Bible"], 5199)
        self.assertEqual(works["Jonathan Swift"], 5200)


class TheBundledCollection(unittest.TestCase):
    """What a reader of the bundled file may count on."""

    @classmethod
    def setUpClass(cls):
        with open(COLLECTION, encoding="utf-8") as stream:
            cls.entries = stream.read().split("%\n")[:-1]
        cls.texts, cls.authors = [], []
        for entry in cls.entries:
            text, _, author = entry.rstrip("\n").rpartition("\n\t\t-- ")
            cls.texts.append(text)
            cls.authors.append(author)

    def test_every_entry_is_attributed_text(self):
        # 7799 distinct entries, which quip-db spreads over two numbers each.
        self.assertEqual(len(self.entries), 7799)
        for entry, text, author in zip(self.entries, self.texts, self.authors):
            with self.subTest(entry=entry):
                self.assertTrue(text and author and "\n" not in author)
                self.assertEqual(text.count("(") + text.count("["),
                                 text.count(")") + text.count("]"))
                self.assertIsNone(re.search(r"\w\?\w", text))

    def test_no_entry_repeats_another_or_its_opening_words(self):
        keys = sorted(build_collection.sameness_key(" ".join(t.split())) for t in self.texts)
        for key, following in zip(keys, keys[1:]):
            with self.subTest(key=key):
                self.assertNotEqual(key, following)
                self.assertFalse(following.startswith(key + " "))

    def test_bible_references_name_a_chapter_of_the_book(self):
        for author in self.authors:
            match = re.match(r"The Bible, (.+) (\d+):\d+$", author)
            if match:
                with self.subTest(author=author):
                    self.assertLessEqual(int(match.group(2)),
                                         attributions.BIBLE_CHAPTERS[match.group(1)])

    def test_the_faults_a_reader_found_are_gone(self):
        for fault in ["-- Max Miller", "Popteus", "De Quinsey", "-- Monthly Rev\n",
                      "-- Strand Mag\n", "-- Rambler\n", "Bacause", "Bewixt", "ever?blooming",
                      "Claudius, thou\nWast follower of his fortunes in his being.\n"
                      "\t\t-- Daniel Webster",
                      # Slips the readers mended.
                      "coats its ounce", "Cruate", "In am Alpha", "profession virtues",
                      "Saite", "fling a way ambition", "tenor of their away"]:
            with self.subTest(fault=fault):
                self.assertNotIn(fault, "%\n".join(self.entries))

    def test_verses_outside_the_wisdom_books_were_found_worth_reading(self):
        verdicts = readings.read_readings()
        mended = {text.replace(" / ", " ") for verdict, text in verdicts.values() if text}
        for text, author in zip(self.texts, self.authors):
            if build_collection.outside_the_wisdom_books(author):
                flat = " ".join(text.split())
                with self.subTest(text=flat):
                    self.assertTrue(verdicts.get(readings.key(flat), ("",))[0] == "G"
                                    or flat in mended)

    def test_the_collections_by_kind_are_its_split(self):
        for kind, entries in split_collection.split(
                collection_mix.read_text_collection(COLLECTION)).items():
            with self.subTest(kind=kind):
                self.assertEqual(collection_mix.read_text_collection(
                    os.path.join(ROOT, "data", "collections", kind)), entries)

    def test_every_attribution_is_a_full_name(self):
        for author in self.authors:
            with self.subTest(author=author):
                self.assertIsNone(attributions.shortfall(author))

    def test_the_four_sources_are_there(self):
        bierce = self.authors.count(devil_definitions.AUTHOR)
        self.assertGreater(bierce, 600)
        self.assertIn("ABSURDITY, n. A statement or belief manifestly inconsistent with one's\n"
                      "own opinion.", self.texts)
        flat = {" ".join(text.split()) for text in self.texts}
        self.assertTrue("A soft answer turneth away wrath: but grievous words stir up anger."
                        in flat)
        verses = [a for a in self.authors if re.match(r"The Bible, (Proverbs|Ecclesiastes) ", a)]
        self.assertLessEqual(len(verses), build_collection.CAPS["kjv"] + 400)
        henry = self.authors.count(henry_sayings.AUTHOR)
        self.assertTrue(0 < henry <= build_collection.CAPS["henry"])


if __name__ == "__main__":
    unittest.main()
