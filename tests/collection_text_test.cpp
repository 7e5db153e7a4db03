/*
 * Tests the fortune-file text format, in which entries are separated by lines holding only %.
 * parseCollection reads a whole text at once. CollectionReader reads the same text fed in pieces
 * and hands each finished entry to a callback that can stop it. The tests fix each entry's text
 * and first-line number, the count of empty entries, and which bytes are refused with which line
 * and message. They also check that reading in pieces matches reading whole, that a fault is
 * refused before its line ends, and that formatEntry's output reads back unchanged.
 */
#include "collection_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ParseCase {
  const char* name;
  std::string input;
  std::vector<std::string> texts;
  std::vector<int> lines;
  int emptySkipped;
};

TEST(ParseCollection, ReadsEntriesBetweenPercentLines) {
  const ParseCase cases[] = {
      {"trailing separator", "One.\n%\nTwo\nlines.\n%\n", {"One.", "Two\nlines."}, {1, 3}, 0},
      {"no trailing separator", "One.\n%\nTwo.", {"One.", "Two."}, {1, 3}, 0},
      {"CRLF line ends", "One.\r\n%\r\nTwo\r\nlines.\r\n%\r\n", {"One.", "Two\nlines."}, {1, 3}, 0},
      {"empty entries", "%\n%\n\n  \n%\nOne.\n%\n%\n", {"One."}, {6}, 3},
      {"leading and trailing separators", "%\nOne.\n%\n", {"One."}, {2}, 0},
      {"blank lines around an entry", "\n\nOne.\n\n%\n", {"One."}, {3}, 0},
      {"a % inside a line",
       "50% off.\n%% is not a separator\n% %\n%\n",
       {"50% off.\n%% is not a separator\n% %"},
       {1},
       0},
      {"a byte-order mark first", "\xef\xbb\xbfOne.\n%\nTwo.\n", {"One.", "Two."}, {1, 3}, 0},
      {"a byte-order mark before a separator", "\xef\xbb\xbf%\nOne.\n", {"One."}, {2}, 0},
      {"tabs and indentation kept",
       "\tVerse,\n  indented.\n\t\t-- Someone\n%\n",
       {"\tVerse,\n  indented.\n\t\t-- Someone"},
       {1},
       0},
      {"empty input", "", {}, {}, 0},
      {"carriage returns before line ends", "a\r\r\n\r\n\r\nb\r\n%\n", {"a\n\n\nb"}, {1}, 0},
      {"UTF-8 text",
       "Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80\n",
       {"Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80"},
       {1},
       0},
  };
  // The cases also show that leading and trailing blank lines are trimmed while indentation is
  // kept, that CRLF becomes LF, and that a run of carriage returns just before a line feed is
  // dropped, so "a\r\r\n\r\n\r\nb" reads as "a\n\n\nb".
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedCollection collection;
    ParseError error;
    ASSERT_TRUE(parseCollection(c.input, &collection, &error)) << error.message;
    std::vector<std::string> texts;
    std::vector<int> lines;
    for (const TextEntry& entry : collection.entries) {
      texts.push_back(entry.text);
      lines.push_back(entry.line);
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(collection.emptySkipped, c.emptySkipped);
  }
}

// The byte in an "invalid UTF-8" message counts from 1 within its line and points at the start of
// the bad sequence. "Bad " is four bytes, so 0xff is byte 5, and "Overlong " is nine, so 0xc0 is
// byte 10.
TEST(ParseCollection, RefusesBadBytesWithTheirLine) {
  const struct {
    std::string input;
    int line;
    const char* message;
  } cases[] = {
      {"Good.\n%\nBad \xff here.\n", 3, "invalid UTF-8 at byte 5"},
      {"Cut \xe2\x82", 1, "invalid UTF-8 at byte 5"},
      {"Overlong \xc0\xaf\n", 1, "invalid UTF-8 at byte 10"},
      {"Surrogate \xed\xa0\x80\n", 1, "invalid UTF-8 at byte 11"},
      {"%\n%\nNUL\n" + std::string("a\0b", 3) + "\n", 4, "NUL byte"},
      {"one\r%\rtwo\r", 1, "carriage return without a line feed (line ends must be LF or CRLF)"},
      {"one\n%\nb\rc\r\n", 3, "carriage return without a line feed (line ends must be LF or CRLF)"},
      {"one\n% \ntwo\n", 2, "% with blanks beside it; a separator line holds only %"},
      {"one\n %\ntwo\n", 2, "% with blanks beside it; a separator line holds only %"},
      {"one\n%\t\r\ntwo\n", 2, "% with blanks beside it; a separator line holds only %"},
      // Found by the fuzzer: a second mark would be lost once written out.
      {"\n\xef\xbb\xbf", 2, "byte-order mark at the start of a line"},
      {"\xef\xbb\xbf\xef\xbb\xbfOne.\n", 1, "byte-order mark at the start of a line"},
  };
  for (const auto& c : cases) {
    // The expected line doubles as the trace label, since these cases have no names.
    SCOPED_TRACE(c.line);
    ParsedCollection collection;
    ParseError error;
    EXPECT_FALSE(parseCollection(c.input, &collection, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.message, c.message);
  }
}

// Reads input with a reader fed piece bytes at a time; false as the reader.
bool readInPieces(const std::string& input, size_t piece, size_t longest,
                  ParsedCollection* collection, ParseError* error) {
  // The callback always asks for more, so only a fault or the end of input stops the reader. A
  // longest of npos sets no limit on entry size.
  CollectionReader reader(longest, [&](TextEntry&& entry) {
    collection->entries.push_back(std::move(entry));
    return true;
  });
  bool read = true;
  // The loop stops at the first refused piece. substr clamps the last piece to what is left, so 10
  // bytes with piece 3 are fed as 3, 3, 3 and 1.
  for (size_t at = 0; read && at < input.size(); at += piece) {
    read = reader.feed(std::string_view(input).substr(at, piece));
  }
  // finish runs only when every feed succeeded, and the error is copied whatever the outcome, to
  // compare with parseCollection's.
  read = read && reader.finish();
  collection->emptySkipped = reader.emptySkipped();
  *error = reader.error();
  return read;
}

TEST(CollectionReader, ReadsInPiecesWhatItReadsWhole) {
  // Several inputs are cut inside a byte-order mark or a UTF-8 sequence, or are faulty, so that
  // piece edges fall inside every construct the reader must hold across feeds.
  const std::string inputs[] = {
      "One.\n%\nTwo\nlines.\n%\n",
      "One.\r\n%\r\nTwo\r\nlines.\r\n%\r\n",
      "%\n%\n\n  \n%\nOne.\n%\n%\n",
      "\n\nOne.\n\n \n%\nA\n\n\tB\n\n",
      "\xef\xbb\xbfOne.\n%\nTwo.\n",
      "\xef\xbb\xbf",
      "\xef\xbb",
      "\xef\xbb\xbf\xef\xbb\xbfOne.\n",
      "\xef\xbb\xbf%\nOne.\n",
      "a\r\r\n\r\n\r\nb\r\n%\n",
      "Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80\n%\nCut \xe2\x82",
      "one\n% \ntwo\n",
      "one\r%\rtwo\r",
      "%\n%\nNUL\n" + std::string("a\0b", 3) + "\n",
      "",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(testing::PrintToString(input));
    ParsedCollection whole;
    ParseError wholeError;
    const bool wholeRead = parseCollection(input, &whole, &wholeError);
    // Piece 1 cuts between every pair of bytes, and 2, 3 and 5 cut multi-byte sequences and CRLF
    // pairs at varied offsets.
    for (const size_t piece : {1, 2, 3, 5}) {
      SCOPED_TRACE(piece);
      ParsedCollection pieces;
      ParseError error;
      EXPECT_EQ(readInPieces(input, piece, std::string::npos, &pieces, &error), wholeRead);
      EXPECT_EQ(error.line, wholeError.line);
      EXPECT_EQ(error.message, wholeError.message);
      ASSERT_EQ(pieces.entries.size(), whole.entries.size());
      for (size_t i = 0; i < whole.entries.size(); ++i) {
        EXPECT_EQ(pieces.entries[i].text, whole.entries[i].text);
        EXPECT_EQ(pieces.entries[i].line, whole.entries[i].line);
      }
      EXPECT_EQ(pieces.emptySkipped, whole.emptySkipped);
    }
  }
}

TEST(CollectionReader, RefusesAFaultBeforeTheLineEnds) {
  // Each input is followed by an endless line: the reader must refuse it
  // from what it has, without waiting for a line end.
  const std::string endless(200 * 1024, 'a');
  const struct {
    const char* name;
    std::string input;
    size_t longest;
    int line;
    std::string message;
  } cases[] = {
      {"a NUL", "One.\n%\nTwo " + std::string(1, '\0'), std::string::npos, 3, "NUL byte"},
      {"invalid UTF-8", "One.\n%\n\xff", std::string::npos, 3, "invalid UTF-8 at byte 1"},
      {"invalid UTF-8 past a long start", "%\n" + endless + "\xc0\xaf", std::string::npos, 2,
       "invalid UTF-8 at byte " + std::to_string(endless.size() + 1)},
      {"a lone carriage return", "x\ry", std::string::npos, 1,
       "carriage return without a line feed (line ends must be LF or CRLF)"},
      {"an entry longer than the longest", "%\n\nLong\nlines", 10, 3,
       "a quotation of more than 10 bytes, more than a database holds"},
      {"a line longer than the longest", "", 1000, 1,
       "a quotation of more than 1000 bytes, more than a database holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CollectionReader reader(c.longest, [](TextEntry&&) { return true; });
    bool read = reader.feed(c.input);
    for (int piece = 0; read && piece < 4; ++piece) {
      read = reader.feed(endless);
    }
    EXPECT_FALSE(read);
    EXPECT_EQ(reader.error().line, c.line);
    EXPECT_EQ(reader.error().message, c.message);
    // After a refusal the reader refuses everything, even well-formed text.
    EXPECT_FALSE(reader.feed("more\n%\n"));  // refused for good
  }
}

// The callback asks to stop once it holds two texts. "Tw" waits for its line to end, and "Three."
// is never handed on. An error line of 0 shows that a stop asked for by the callback is not a
// parse error.
TEST(CollectionReader, HandsOnEachEntryAsItEndsAndStopsWhenTold) {
  std::vector<std::string> texts;
  CollectionReader reader(std::string::npos, [&](TextEntry&& entry) {
    texts.push_back(entry.text);
    return texts.size() < 2;
  });
  EXPECT_TRUE(reader.feed("One.\n%\nTw"));
  EXPECT_EQ(texts, std::vector<std::string>{"One."});
  EXPECT_FALSE(reader.feed("o.\n%\nThree.\n%\n"));
  EXPECT_EQ(texts, (std::vector<std::string>{"One.", "Two."}));
  EXPECT_EQ(reader.error().line, 0);
}

// Entries joined from formatEntry must parse back to the same texts, leading tabs included.
TEST(FormatEntry, ReadsBackAsTheSameText) {
  const std::string texts[] = {"One.", "Two\nlines.", "\tIndented\n\t\t-- Author"};
  std::string collectionText;
  for (const std::string& text : texts) {
    collectionText += formatEntry(text);
  }
  ParsedCollection collection;
  ParseError error;
  ASSERT_TRUE(parseCollection(collectionText, &collection, &error));
  ASSERT_EQ(collection.entries.size(), 3U);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(collection.entries[i].text, texts[i]);
  }
}

}  // namespace
