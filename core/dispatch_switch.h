// Turns a handler table into a switch: an interpreter loop switches on a table index (or
// on a handler number the table is built from), and every case calls its handler through
// a pointer known at compile time, which the compiler calls directly or inlines into the
// loop. The handler tables stay the one description of the decode; this only changes
// what the loop compiles them into (a jump within the loop instead of an indirect call
// for every instruction).
#pragma once

// Case labels for a switch: DISPATCH_CASES_1024(F) expands F(k) for k from 0 to 1023,
// DISPATCH_CASES_256(F, 0) and DISPATCH_CASES_16(F, 0) for the first 256 and 16.
#define DISPATCH_CASES_4(F, k) F((k)) F((k) + 1) F((k) + 2) F((k) + 3)
#define DISPATCH_CASES_16(F, k)                                                                              \
  DISPATCH_CASES_4(F, (k))                                                                                   \
  DISPATCH_CASES_4(F, (k) + 4) DISPATCH_CASES_4(F, (k) + 8) DISPATCH_CASES_4(F, (k) + 12)
#define DISPATCH_CASES_64(F, k)                                                                              \
  DISPATCH_CASES_16(F, (k))                                                                                  \
  DISPATCH_CASES_16(F, (k) + 16) DISPATCH_CASES_16(F, (k) + 32) DISPATCH_CASES_16(F, (k) + 48)
#define DISPATCH_CASES_256(F, k)                                                                             \
  DISPATCH_CASES_64(F, (k))                                                                                  \
  DISPATCH_CASES_64(F, (k) + 64) DISPATCH_CASES_64(F, (k) + 128) DISPATCH_CASES_64(F, (k) + 192)
#define DISPATCH_CASES_1024(F)                                                                               \
  DISPATCH_CASES_256(F, 0) DISPATCH_CASES_256(F, 256) DISPATCH_CASES_256(F, 512) DISPATCH_CASES_256(F, 768)
