// snow2: the SNOW 2.0 keystream generator (Ekdahl and Johansson, 2002; ISO/IEC 18033-4) with
// 128- or 256-bit keys and a 128-bit initialisation value.
//
//   SnowSetup      loads the key and the IV words and runs the 32 initialisation clocks
//   SnowNextBlock  clocks 16 times and gives the 16 keystream words in the order produced
//
// Keys are read big-endian (word k0 is key bytes 0..3, byte 0 most significant). The tables (the
// LFSR's multiplication and division by alpha, the FSM's AES-based substitution) are computed at
// compile time from their definitions. No state outside the context; raises nothing.
#pragma once

#include <cstdint>

namespace vantrel {

using TSnowBlock = uint32_t[16];

struct TSnowContext {
  uint32_t s[16];  // s0..s15 of the shift register
  uint32_t r1;
  uint32_t r2;
};

using TSnowKeyBuf = uint8_t[256];  // only the first 16 (key128) or 32 (key256) bytes are used

enum TSnowKeyBufSize { key128, key256 };

void SnowSetup(TSnowContext& context, const TSnowKeyBuf& key, TSnowKeyBufSize keySize, uint32_t iv3,
               uint32_t iv2, uint32_t iv1, uint32_t iv0);
void SnowNextBlock(TSnowContext& context, TSnowBlock& block);

}  // namespace vantrel
