// quip-db's plain-text parser on arbitrary bytes: it either refuses them with
// a line number or gives entries that read back the same after formatting.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "collection_text.h"
#include "utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ParsedCollection collection;
  ParseError error;
  if (!parseCollection(bytes, &collection, &error)) {
    if (error.line < 1 || error.message.empty()) {
      std::abort();
    }
    return 0;
  }
  std::string formatted;
  for (const TextEntry& entry : collection.entries) {
    size_t bad = 0;
    if (entry.text.empty() || !isValidUtf8(entry.text, &bad) || entry.line < 1 ||
        entry.text.find('\0') != std::string::npos) {
      std::abort();
    }
    formatted += formatEntry(entry.text);
  }
  ParsedCollection again;
  if (!parseCollection(formatted, &again, &error) ||
      again.entries.size() != collection.entries.size()) {
    std::abort();
  }
  for (size_t i = 0; i < again.entries.size(); ++i) {
    if (again.entries[i].text != collection.entries[i].text) {
      std::abort();
    }
  }
  return 0;
}
