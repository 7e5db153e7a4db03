#include "selection.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "key_wait.h"
#include "output.h"
#include "qualifying_numbers.h"
#include "quotation_store.h"

namespace {

// The connection stays open, and reachable (for leak checkers too), until the
// process ends; volatile keeps the store from being optimised away.
sqlite3* volatile heldConnection = nullptr;

bool passesFilter(bool longOnly, int32_t lengthThreshold, const LengthReading& reading) {
  if (!reading.rowSeen) {
    return false;
  }
  return lengthPassesFilter(longOnly, lengthThreshold, reading.value);
}

char* noQualifyingMessage(bool longOnly, int32_t lengthThreshold) {
  return sqlite3_mprintf("no quotation is at %s %d %s long", longOnly ? "least" : "most",
                         lengthThreshold, lengthThreshold == 1 ? "character" : "characters");
}

// Where the set of candidates stands: every number not yet ruled out, or
// narrowed by what the length range or the numbers' own rows hold.
enum class Narrowing { kNone, kByLengthRange, kByNumberRows };

// A probe that takes more of the library's steps than this reads more than
// its number's rows (no index serves id == number): past it, each number is
// cheaper found in one pass over the table than by a scan per draw.
constexpr int kStepsOfALookup = 1000;

// The draw-by-draw search with what it has learnt kept: candidates starts as
// every number, a probe that misses rules its number out, and the set is
// narrowed once by what the database holds (qualifying_numbers.cpp gives the
// argument). A probe that passes is confirmed by the length statement itself.
int searchCandidates(sqlite3* db, LengthProbe* probe, bool longOnly, int32_t lengthThreshold,
                     int* chosen, char** message) {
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
  // Once a probe has cost a scan, the length statement itself is run for
  // each candidate: compiling it costs nothing beside the scan.
  bool probeScans = false;
  int misses = 0;
  // Filled only where the set is narrowed; made once, since clearing its 2 KB
  // on every draw would cost more than the draw.
  QuotationSet found;
  for (;;) {
    int status = SQLITE_OK;
    Narrowing next = narrowing;
    if (remaining == 0) {
      // Every number probed, or the numbers' rows read, is proof; a set read
      // through an index is not, since a damaged index can leave rows out.
      if (narrowing != Narrowing::kByLengthRange) {
        *message = noQualifyingMessage(longOnly, lengthThreshold);
        return kNoQualifyingQuotation;
      }
      status = queryQualifyingNumbersFromTheirRows(db, longOnly, lengthThreshold, &found, message);
      next = Narrowing::kByNumberRows;
    } else if (drawsAlone || narrowing != Narrowing::kNone) {
      // Nothing more to learn from the database.
    } else if (probeScans) {
      status = queryQualifyingNumbersInOnePass(db, longOnly, lengthThreshold, &found, message);
      next = Narrowing::kByNumberRows;
    } else if (!lookedAtTheRange && misses == kMissesBeforeLookingAtTheRange) {
      lookedAtTheRange = true;
      bool listed = false;
      status = queryShortLengthRange(db, longOnly, lengthThreshold, &found, &listed, message);
      next = listed ? Narrowing::kByLengthRange : Narrowing::kNone;
    } else if (misses == kMissesBeforeNarrowing) {
      QualifyingSource source = QualifyingSource::kNumberRows;
      status = queryQualifyingNumbers(db, longOnly, lengthThreshold, &found, &source, message);
      next = source == QualifyingSource::kLengthRange ? Narrowing::kByLengthRange
                                                      : Narrowing::kByNumberRows;
    }
    if (status != SQLITE_OK) {
      // These queries read rows that no number reaches, which the draws never
      // read (a view may fail on one): the draws go on alone, every number
      // not yet ruled out a candidate again. A failure the draws meet too
      // comes back from their own statements.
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
      if (status == SQLITE_OK && passesFilter(longOnly, lengthThreshold, reading)) {
        *chosen = number;
        return SQLITE_OK;
      }
    } else {
      status = probeLength(db, probe, number, &reading, message);
      probeScans = lengthProbeSteps(probe) > kStepsOfALookup;
      if (status == SQLITE_OK && passesFilter(longOnly, lengthThreshold, reading)) {
        status = queryLength(db, number, &reading, message);
        if (status == SQLITE_OK && passesFilter(longOnly, lengthThreshold, reading)) {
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

int drawQuotationNumber() { return std::rand() % kQuotationCount + 1; }

int findQuotation(sqlite3* db, bool longOnly, int32_t lengthThreshold, int* chosen,
                  char** message) {
  LengthProbe probe;
  int status = openLengthProbe(db, &probe, message);
  // One read transaction for the whole search: a statement outside one opens
  // and ends its own, about 1,800 of a probe's 6,100 instructions. It only
  // saves work, so a BEGIN that fails leaves each statement its own, as
  // before; nothing is written, so its end cannot lose anything, and a
  // failing statement's error is what the search reports.
  const bool inTransaction =
      status == SQLITE_OK && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (status == SQLITE_OK) {
    status = searchCandidates(db, &probe, longOnly, lengthThreshold, chosen, message);
  }
  closeLengthProbe(&probe);
  if (inTransaction && sqlite3_get_autocommit(db) == 0) {
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  return status;
}

void selectQuotation(bool unfiltered, bool longOnly, int32_t lengthThreshold, bool waitForInput) {
  sqlite3* db = openQuotationStore();
  heldConnection = db;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  char* message = nullptr;
  int number = 0;
  if (unfiltered) {
    number = drawQuotationNumber();
  } else if (findQuotation(db, longOnly, lengthThreshold, &number, &message) != SQLITE_OK) {
    reportQueryError(db, message, waitForInput);
  }
  if (queryFortune(db, number, &message) != SQLITE_OK) {
    reportQueryError(db, message, waitForInput);
  }
  if (waitForInput) {
    waitForKey();
  }
}

void reportQueryError(sqlite3* db, char* message, bool waitForInput) {
  std::fputs("Error: ", stdout);
  // A query on a handle whose open failed hands over no message; the
  // library's own words for the connection say why.
  writeLine(stdout, message != nullptr ? message : sqlite3_errmsg(db));
  releaseQueryMessage(message);
  closeQuotationStore(db);
  if (waitForInput) {
    waitForKey();
  }
  std::exit(1);
}
