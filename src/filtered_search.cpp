// How quip -l and -s find their quotation.
//
// The goal: the pick of the draw-by-draw search, for every database that meets
// the contract and every storage class a length may have. That search draws
// (r mod 15598) + 1, runs the length statement for the number, reads the last
// row's text as atol does (saturated to 32 bits), compares as 32-bit signed and
// takes the first number that passes. The draws are free; the statements are
// not, and a search that nothing can end never ends.
//
// The mechanisms:
// 1. The probe (quotation_store): the length statement compiled once with the
//    number as its parameter, the same rows in the same order, read the same
//    way. A number whose probe misses is ruled out; one that passes is
//    confirmed by the statement's own text. The search reads in one
//    transaction, so that no statement begins and ends one of its own.
// 2. The candidates start as every number and are narrowed once, to a superset
//    of the numbers that may pass, read from the database (qualifying_numbers):
//    a draw outside the set costs nothing, and every number inside is still
//    probed, so a superset keeps the pick; one that lost a passing number
//    would change it.
//    - After kMissesBeforeLookingAtTheRange misses, when an index serves the
//      range of lengths that may pass and the range holds at most
//      kShortLengthRange rows, its ids are the set; a longer range is turned
//      down unlisted (told by the one row past the limit, through OFFSET; the
//      short filter's by a walk from the lowest length up).
//    - After kMissesBeforeNarrowing misses whatever the range holds: the range
//      through the index within kLengthRangeBudget rows, else the numbers' rows.
//    - Once a probe takes more than kStepsOfALookup of the library's steps,
//      no index serves id and every probe scans the table: the set is read at
//      once, every row in one pass, each row taken for the one number whose
//      equality reaches it, and the length statement alone reads each
//      candidate drawn (beside a scan, compiling it costs nothing).
// 3. What the set is read from must hold every row. An index on length is
//    used only when the library's count of it is at least the span of the
//    rowids: a partial index whose schema entry lost its WHERE fails that.
//    An index whose entries are wrong but whole passes the count, so a set
//    read through an index that runs out is read again from the numbers' rows
//    before "no quotation". Every number probed, or the rows read, is proof.
// 4. A query that narrows reads rows that no number reaches, which the draws
//    never read. When one fails (a view whose length overflows on such a
//    row), the draws go on alone, every number not ruled out a candidate
//    again: only a failure the draw-by-draw search meets too ends the run.
// 5. The window (writeLengthWindow) keeps every length that may read as
//    passing, and the exact reading (readStoredLength) then drops the rest.
// 6. The numbers' rows are read through ranges of id when the ids are rowids,
//    or when the ranges hold at most one row per number and the budget
//    besides; else each number through its own equality (id == i + 0), so
//    that rows no number reaches (ids 1.5, 'abc') cost nothing past the bound.
// 7. Plans are read for positive evidence only: a line worded in a way the
//    code does not know counts as a scan, so that a new wording can cost
//    speed but never the bound on the rows outside the numbers.
//
// The library's facts each constant and condition depends on:
// - A real is written with 15 significant digits, in exponent form below 1e-4
//   and from 1e15 on (1.0e+20 reads as 1): the window's 1e14, the one-more
//   margin of reals, and lengthWindowIsRange's 9.
// - Text and blobs sort above every number; a bare literal takes the
//   column's affinity, a CAST bound carries its own, and an index serves a
//   comparison only when its affinity agrees with the comparison's: the typed
//   bounds, which send a text-affinity length to the numbers' rows.
// - A plan's loops read "SEARCH" or "SCAN", a rowid loop "USING INTEGER
//   PRIMARY KEY", an index's "USING [COVERING] INDEX name": notePlanLine.
// - count(*) reads the smallest index that its plan names, and counts its
//   entries page by page without stepping them: lengthIndexIsWhole.
//
// The costs, in instructions by callgrind on the bundled collection (a plain
// run about 290,000), which kShortLengthRange, the two miss counts,
// kLengthRangeBudget and kStepsOfALookup balance:
// - compiling the length statement 26,000, so a search of 19 statements (the
//   mean for -l on a collection 5% of it long) would cost 2.7 plain runs;
// - a probe 4,300 inside the search's read transaction, 6,100 outside one;
// - a listed row 1,430 through sqlite3_exec, 1,500 stepped with both columns'
//   types read, 950 for the id alone; a row skipped by OFFSET about 100 (the
//   result columns are not computed), 380 where a bound is compared at each;
// - a row of the numbers' ranges about 550, a lookup per number about 3,000;
//   an OR of two ranges looks each row up in the table again (3,000 a row),
//   so the short filter's two ranges are joined by UNION ALL;
// - the count that trusts an index about 60,000 (it reads the index's pages);
// - a probe that scans costs a plain run; the one pass about two.
//
// Designs measured and rejected, in plain runs (unless said) on the collection of their time:
// | design                                | cost                  | rejected because            |
// |---------------------------------------|-----------------------|-----------------------------|
// | six statements, then the range listed | -l 6.5, -s -n 60 9.3  | a statement compiled a draw |
// | the range listed first, always        | 3.3 at best           | costs more than the draws   |
// | drawn numbers in batches, IN lists    | 5,300 instr. a number | no cheaper than a probe     |
// | short range, both columns, limit 200  | -s -n 60 worst 7.9    | 201 rows listed for nothing |
// | short range listed, size not told     | -s -n 60 worst 3.44   | 401 rows listed for nothing |
// | each number through a counter join    | 160 for the set       | kept for ids past the bound |
// | the table's count against the index's | 2.5 more              | reads all the table's pages |
// | a probe a draw, no index on id        | 93-185 beside 3M rows | a scan for each miss        |
//
// The tests that pin them: FilteredSearch.PicksWhatTheDrawByDrawSearchPicks-
// ForEveryStoredLength (an oracle of its own against 40-odd hostile layouts),
// FilteredSearch.WithoutAnIndexOnIdCostsAFewScansNotOnePerDraw,
// QualifyingNumbers.*, CandidateStatement.* and PlanReading.* (bounds,
// plans, the outside rows' cost), FilteredSearchTest.* (duplicates, the
// no-match end, a damaged index, the read transaction's end),
// StoreTest.TheProbeReadsEachNumberAsTheLengthStatementDoes and
// BrokenDatabase.ADamagedIndexOnLengthHidesNoQuotation; make bench the costs.

#include "filtered_search.h"

#include "quotation_draw.h"
#include "quotation_store.h"

namespace {

// More steps than this for one probe: it read more than its number's rows.
constexpr int kStepsOfALookup = 1000;

bool passesFilter(LengthFilter filter, const LengthReading& reading) {
  return reading.rowSeen && lengthPassesFilter(filter, reading.value);
}

char* noQualifyingMessage(LengthFilter filter) {
  return sqlite3_mprintf("no quotation is at %s %d %s long",
                         filter.direction == LengthDirection::kAtLeast ? "least" : "most",
                         filter.threshold, filter.threshold == 1 ? "character" : "characters");
}

// Where the set of candidates stands: every number not yet ruled out, or
// narrowed by what the length range or the numbers' own rows hold.
enum class Narrowing { kNone, kByLengthRange, kByNumberRows };

// The draw-by-draw search with what it has learnt kept: candidates starts as
// every number, a probe that misses rules its number out, and the set is
// narrowed once by what the database holds.
int searchCandidates(sqlite3* db, LengthProbe* probe, LengthFilter filter, int* chosen,
                     char** message) {
  QuotationSet candidates;
  candidates.set();
  candidates.reset(0);
  QuotationSet ruledOut;
  // Counted as the set changes: counting it on every draw would cost more than the draw.
  size_t remaining = kQuotationCount;
  Narrowing narrowing = Narrowing::kNone;
  bool lookedAtTheRange = false;
  // Once a query that narrows has failed, the draws go on alone.
  bool drawsAlone = false;
  // Once a probe has cost a scan, the length statement itself reads each candidate.
  bool probeScans = false;
  int misses = 0;
  // Filled only where the set is narrowed; made once, since clearing it on
  // every draw would cost more than the draw.
  QuotationSet found;
  for (;;) {
    int status = SQLITE_OK;
    Narrowing next = narrowing;
    if (remaining == 0) {
      if (narrowing != Narrowing::kByLengthRange) {
        *message = noQualifyingMessage(filter);
        return kNoQualifyingQuotation;
      }
      status = queryQualifyingNumbersFromTheirRows(db, filter, &found, message);
      next = Narrowing::kByNumberRows;
    } else if (drawsAlone || narrowing != Narrowing::kNone) {
      // Nothing more to learn from the database.
    } else if (probeScans) {
      status = queryQualifyingNumbersInOnePass(db, filter, &found, message);
      next = Narrowing::kByNumberRows;
    } else if (!lookedAtTheRange && misses == kMissesBeforeLookingAtTheRange) {
      lookedAtTheRange = true;
      bool listed = false;
      status = queryShortLengthRange(db, filter, &found, &listed, message);
      next = listed ? Narrowing::kByLengthRange : Narrowing::kNone;
    } else if (misses == kMissesBeforeNarrowing) {
      QualifyingSource source = QualifyingSource::kNumberRows;
      status = queryQualifyingNumbers(db, filter, &found, &source, message);
      next = source == QualifyingSource::kLengthRange ? Narrowing::kByLengthRange
                                                      : Narrowing::kByNumberRows;
    }
    if (status != SQLITE_OK) {
      releaseQueryMessage(*message);
      *message = nullptr;
      drawsAlone = true;
      narrowing = Narrowing::kNone;
      candidates.set();
      candidates.reset(0);
      candidates &= ~ruledOut;
      remaining = candidates.count();
      continue;
    }
    if (next != narrowing) {
      narrowing = next;
      candidates = found & ~ruledOut;
      remaining = candidates.count();
      continue;
    }
    const int number = drawQuotationNumber();
    if (!candidates.test(static_cast<size_t>(number))) {
      continue;
    }
    LengthReading reading;
    if (probeScans) {
      status = queryLength(db, number, &reading, message);
      if (status == SQLITE_OK && passesFilter(filter, reading)) {
        *chosen = number;
        return SQLITE_OK;
      }
    } else {
      status = probeLength(db, probe, number, &reading, message);
      probeScans = lengthProbeSteps(probe) > kStepsOfALookup;
      if (status == SQLITE_OK && passesFilter(filter, reading)) {
        status = queryLength(db, number, &reading, message);
        if (status == SQLITE_OK && passesFilter(filter, reading)) {
          *chosen = number;
          return SQLITE_OK;
        }
      }
    }
    if (status != SQLITE_OK) {
      return status;
    }
    candidates.reset(static_cast<size_t>(number));
    ruledOut.set(static_cast<size_t>(number));
    --remaining;
    ++misses;
  }
}

}  // namespace

int findQuotation(sqlite3* db, LengthFilter filter, int* chosen, char** message) {
  LengthProbe probe;
  int status = openLengthProbe(db, &probe, message);
  // The read transaction only saves work, so a BEGIN that fails leaves each
  // statement its own, as before; nothing is written, so its end cannot lose
  // anything, and a failing statement's error is what the search reports.
  const bool inTransaction =
      status == SQLITE_OK && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (status == SQLITE_OK) {
    status = searchCandidates(db, &probe, filter, chosen, message);
  }
  closeLengthProbe(&probe);
  if (inTransaction && sqlite3_get_autocommit(db) == 0) {
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  return status;
}
