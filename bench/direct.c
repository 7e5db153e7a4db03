/* The floor for quip's start-up: one open, one query, one print, fully static;
   bench/run links it with each SQLite that quip may link. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int print_row(void *unused, int count, char **values, char **names) {
  (void)unused;
  (void)count;
  (void)names;
  puts(values[0] ? values[0] : "");
  fflush(stdout);
  return 0;
}

int main(void) {
  sqlite3 *db = NULL;
  char sql[64];
  sqlite3_open("fortunes.db", &db);
  srand((unsigned)time(NULL));
  snprintf(sql, sizeof sql, "SELECT fortune FROM fortunes WHERE id == %d", rand() % 15598 + 1);
  return sqlite3_exec(db, sql, print_row, NULL, NULL) == SQLITE_OK ? 0 : 1;
}
