// Code-length and canonical-code construction shared by the encoder's three trees.
#pragma once

#include <cstdint>

namespace coder::detail {

// Builds the code tree of n symbols (n <= 510) from their 16-bit frequencies and
// gives each symbol its length (at most 16) and canonical code. freq must have
// room for 2n - 1 entries: the inner nodes' sums are kept behind the symbols.
// Returns the root: a value of n or more names an inner node; below n it is the
// only symbol that occurs (or 0 when none does), every length is then 0 and that
// symbol's code is 0.
int makeTree(int n, uint16_t* freq, uint8_t* len, uint16_t* code);

}  // namespace coder::detail
