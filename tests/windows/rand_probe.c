/* Prints RAND_MAX, then for each seed given the first ten values of rand()
   after srand(seed), one line per seed: what the Windows C runtime's
   generator gives, for the tests' oracle to be checked against. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  printf("%d\n", RAND_MAX);
  for (int i = 1; i < argc; ++i) {
    srand((unsigned)strtoul(argv[i], NULL, 10));
    for (int k = 0; k < 10; ++k) {
      printf(k == 0 ? "%d" : " %d", rand());
    }
    printf("\n");
  }
  return 0;
}
