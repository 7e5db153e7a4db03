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
    SCOPED_TRACE(c.line);
    ParsedCollection collection;
    ParseError error;
    EXPECT_FALSE(parseCollection(c.input, &collection, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.message, c.message);
  }
}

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
