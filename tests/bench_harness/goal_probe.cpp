// A benchmark program in miniature for the harness test: with the argument
// "miss" it checks a goal that cannot be met, with "meet" one that always is.
#include <cstring>

#include "bench/bench_goals.h"

int main(int argc, char **argv) {
  const bool miss = argc > 1 && std::strcmp(argv[1], "miss") == 0;
  bench::Goal(true, "one copy of nothing in no time");
  if (miss) bench::Goal(false, "a copy faster than no time at all");
  return bench::ExitCode();
}
