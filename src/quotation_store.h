#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "contract.h"
#include "stored_length.h"

// The result slot of the length statement.
struct LengthReading {
  int32_t value = 0;
  bool rowSeen = false;
};

// A statement prefix followed by a quotation number in plain decimal digits.
struct StatementText {
  char text[160];
};

// Opens fortunes.db for reading and writing, creating it when missing; the
// handle is returned whatever the outcome, and may be null.
sqlite3* openQuotationStore();

// openQuotationStore for another path.
sqlite3* openQuotationStoreAt(const char* path);

// Builds prefix followed by the decimal digits of number (1 to kQuotationCount).
StatementText buildStatement(const char* prefix, int number);

// Runs sql on db with callback for each row; returns the library's status and
// leaves its message, or none, in *message. Without a connection it fails
// with SQLITE_MISUSE and no message, without calling the library.
int runQuery(sqlite3* db, const char* sql, sqlite3_callback callback, void* userData,
             char** message);

// Runs the length statement for number into reading; returns the library's
// status and leaves its message, or none, in *message.
int queryLength(sqlite3* db, int number, LengthReading* reading, char** message);

// Runs the quotation statement for number, which prints each row; returns
// the status and leaves the message, or none, in *message.
int queryFortune(sqlite3* db, int number, char** message);

// The length statement compiled once, with the number as its parameter: the
// same rows in the same order as the statement's text for that number, read
// the same way, for a fraction of the cost of compiling the text anew.
struct LengthProbe {
  sqlite3_stmt* statement = nullptr;
};

// Compiles the probe on db; returns the library's status and leaves its
// message, or none, in *message. Without a connection it fails with
// SQLITE_MISUSE and no message.
int openLengthProbe(sqlite3* db, LengthProbe* probe, char** message);

// Reads the length of number into reading as queryLength would; returns the
// library's status and leaves its message, or none, in *message.
int probeLength(sqlite3* db, LengthProbe* probe, int number, LengthReading* reading,
                char** message);

// Reads the column of the statement's current row as the length statement's
// row handler reads its text, into *length; false for NULL, which counts as
// no row.
bool readStoredLength(sqlite3_stmt* statement, int column, int32_t* length);

// The library's steps taken by the probe since this was last asked.
int lengthProbeSteps(LengthProbe* probe);

// Releases the probe; one that never opened is allowed.
void closeLengthProbe(LengthProbe* probe);

// Releases a query's message; none is allowed.
void releaseQueryMessage(char* message);

// Closes the connection; none or a failed handle is allowed.
void closeQuotationStore(sqlite3* db);

// Row callback: prints the first column (NULL as empty) and a line feed, flushed.
int printFirstColumn(void* unused, int columnCount, char** values, char** names);

// Row callback: stores the first column's integer reading in the LengthReading
// given as user data; a NULL length counts as no row.
int readLengthColumn(void* reading, int columnCount, char** values, char** names);
