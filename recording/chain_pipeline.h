// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>

#include "recording/block_chain.h"

namespace orlaquin {

// Fills `out` with up to `frameCount` frames of the capture format and returns how many; 0 at
// the end. May throw; the error reaches the caller of RunChainPipelined.
using ChainPieceReader = std::function<std::uint32_t(std::int16_t* out, std::uint32_t frameCount)>;
// Told after each piece has been delivered, with its frames. May throw to end the run.
using ChainPieceDone = std::function<void(std::uint32_t frameCount)>;
// Shown each piece as it was delivered (after gain and equalisation), before its buffer is
// reused. May throw to end the run.
using ChainPieceSeen = std::function<void(const std::int16_t* samples, std::uint32_t frameCount)>;

// Runs a whole input through `chain` the way a batch job does, one second per piece, on two
// threads: a helper thread reads and shapes (gain, equalisation) up to a few pieces ahead while
// the calling thread delivers them (file, meter, monitor, detector) in order. The result is the
// same, byte for byte, as calling chain.Process on each piece in turn. Stops at the end of the
// input or as soon as the chain stops recording by itself (the pieces read ahead are dropped);
// returns the frames delivered. An error of the reader, of `done` or of `seen` (when given) is
// rethrown here, after the helper thread has ended. Not real-time: for batch runs only.
std::uint64_t RunChainPipelined(BlockChain& chain, const ChainPieceReader& read,
                                const ChainPieceDone& done, const ChainPieceSeen& seen = {});

}  // namespace orlaquin
