#include "collection_search.h"

#include <re2/re2.h>

#include <cerrno>

#include "distinct_quotations.h"
#include "util.h"

namespace {

// RE2's own default: it refuses a pattern whose program would not fit (some
// 400,000 instructions), so that one match costs at most that many steps a
// character, and its automaton shares the rest; the reading limit then
// holds to within one row's match.
constexpr int64_t kPatternMemory = 8 << 20;

// A pattern is quoted in a complaint up to this many characters.
constexpr size_t kQuotedPatternCharacters = 80;

// text cut after its first kQuotedPatternCharacters characters (not
// bytes: a UTF-8 sequence stays whole), with "..." where it was cut.
std::string quotedPart(const std::string& text) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (startsCharacter && ++characters > kQuotedPatternCharacters) {
      return text.substr(0, i) + "...";
    }
  }
  return text;
}

// RE2's reason, which ends with the part of the pattern at fault (at worst
// the whole of it), quoting at most the first characters of that part.
std::string patternFault(const RE2& expression) {
  const std::string& reason = expression.error();
  const std::string& part = expression.error_arg();
  if (part.empty() || reason.size() < part.size() ||
      reason.compare(reason.size() - part.size(), part.size(), part) != 0) {
    return quotedPart(reason);
  }
  return reason.substr(0, reason.size() - part.size()) + quotedPart(part);
}

}  // namespace

ToolStatus compilePattern(const std::string& pattern, bool ignoreCase, Matcher* matcher) {
  RE2::Options options;
  options.set_posix_syntax(true);  // ^ and $ at line ends, . never a line end
  options.set_one_line(false);
  options.set_perl_classes(true);
  options.set_word_boundary(true);
  options.set_case_sensitive(!ignoreCase);
  options.set_max_mem(kPatternMemory);
  options.set_log_errors(false);
  matcher->expression = std::make_shared<RE2>(pattern, options);
  if (!matcher->expression->ok()) {
    return {kExitUsage, "bad pattern: " + patternFault(*matcher->expression)};
  }
  return {};
}

ToolStatus writeSearch(sqlite3* db, const std::string& path, const Matcher& matcher, std::FILE* out,
                       long* matches) {
  *matches = 0;
  bool written = true;
  ToolStatus status = forEachDistinct(db, path, [&](long number, const std::string& text) {
    if (RE2::PartialMatch(text, *matcher.expression)) {
      ++*matches;
      written = std::fprintf(out, "#%ld\n", number) > 0 && writeEntry(text, out);
    }
    return written;
  });
  return status.ok() && !written ? writeFailure(errno) : status;
}
