// Invariant checks for the fuzz targets: a broken invariant is a finding, so
// it aborts with the condition and its place, which libFuzzer then reports
// together with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(Cond)                                                                           \
  do {                                                                                             \
    if (!(Cond)) {                                                                                 \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #Cond);            \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)
