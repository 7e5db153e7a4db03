/*
 * Hands the command line straight to runQuipDb and exits with its status.
 */
#include "quip_db.h"

int main(int argc, char** argv) { return runQuipDb(argc, argv); }
