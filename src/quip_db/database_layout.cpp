#include "database_layout.h"

#include <algorithm>
#include <cstdint>

#include "contract.h"

namespace {

// The library's page arithmetic for the databases built: rows added in id
// order fill each leaf page before the next begins, as does an index made
// after the rows. Sizes in bytes.
constexpr int64_t kUsable = kDatabasePageSize;  // no bytes reserved
constexpr int64_t kLeafHeader = 8;
constexpr int64_t kInteriorHeader = 12;
constexpr int64_t kCellPointer = 2;

int varintBytes(int64_t value) {
  int bytes = 1;
  while (value >= 0x80 && bytes < 9) {
    value >>= 7;
    ++bytes;
  }
  return bytes;
}

// The bytes of a non-negative integer in a record (0 and 1 take none).
int integerBytes(int64_t value) {
  if (value <= 1) {
    return 0;
  }
  if (value < 0x80) {
    return 1;
  }
  if (value < 0x8000) {
    return 2;
  }
  if (value < 0x800000) {
    return 3;
  }
  return value < 0x80000000LL ? 4 : 6;
}

// A row's cell on a leaf page, and the pages its overflow takes.
struct TableCell {
  int64_t bytes = 0;
  int64_t overflowPages = 0;
};

TableCell tableLeafCell(int64_t payload, int64_t rowid) {
  const int64_t maxLocal = kUsable - 35;
  const int64_t minLocal = (kUsable - 12) * 32 / 255 - 23;
  TableCell cell;
  int64_t local = payload;
  if (payload > maxLocal) {
    const int64_t spill = minLocal + (payload - minLocal) % (kUsable - 4);
    local = spill <= maxLocal ? spill : minLocal;
    cell.overflowPages = (payload - local + kUsable - 5) / (kUsable - 4);
  }
  cell.bytes = varintBytes(payload) + varintBytes(rowid) + local + (cell.overflowPages > 0 ? 4 : 0);
  cell.bytes = std::max<int64_t>(cell.bytes, 4);
  return cell;
}

// The pages of one b-tree whose cells are added in order.
struct BTreePages {
  int64_t leaves = 0;
  int64_t used = 0;  // on the last leaf
  void add(int64_t cellBytes) {
    const int64_t needed = cellBytes + kCellPointer;
    if (leaves == 0 || used + needed > kUsable - kLeafHeader) {
      ++leaves;
      used = 0;
    }
    used += needed;
  }
  // With the interior pages above the leaves, each pointing to a child with
  // a cell of about dividerBytes; interior pages are left at least half full.
  int64_t total(int64_t dividerBytes) const {
    int64_t pages = leaves;
    const int64_t perInterior = (kUsable - kInteriorHeader) / (dividerBytes + kCellPointer) / 2;
    for (int64_t level = leaves; level > 1;) {
      level = (level + perInterior - 1) / perInterior;
      pages += level;
    }
    return pages;
  }
};

}  // namespace

NumberRange spreadRange(int index, int count, int numbers) {
  const int base = numbers / count;
  const int larger = numbers % count;
  NumberRange range;
  range.first = index * base + std::min(index, larger) + 1;
  range.count = base + (index < larger ? 1 : 0);
  return range;
}

double estimateDatabaseSize(const std::vector<size_t>& sizes) {
  const int count = std::min(static_cast<int>(sizes.size()), kQuotationCount);
  BTreePages table;
  BTreePages index;
  int64_t overflowPages = 0;
  for (int i = 0; i < count; ++i) {
    const auto textBytes = static_cast<int64_t>(sizes[static_cast<size_t>(i)]);
    // The characters are at most the bytes, so the length's size is an upper bound.
    const int lengthBytes = integerBytes(textBytes);
    const int textHeader = varintBytes(2 * textBytes + 13);
    // The record: its header (its own size, NULL for the id, the text's and
    // the length's types), then the text and the length.
    const int64_t header = 1 + 1 + textHeader + 1;
    const int64_t payload = header + textBytes + lengthBytes;
    const NumberRange range = spreadRange(i, count, kQuotationCount);
    for (int number = range.first; number < range.first + range.count; ++number) {
      const TableCell cell = tableLeafCell(payload, number);
      table.add(cell.bytes);
      overflowPages += cell.overflowPages;
      // The index entry: its record is a header of three bytes, the length and the id.
      const int64_t entry = 3 + lengthBytes + integerBytes(number);
      index.add(varintBytes(entry) + entry);
    }
  }
  // Page 1 holds the schema.
  const int64_t pages = 1 + table.total(7) + overflowPages + index.total(20);
  return static_cast<double>(pages) * kDatabasePageSize;
}
