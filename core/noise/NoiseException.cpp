/*
 * Builds the texts of the size and nonce errors; MessageTooLarge also keeps the rejected size.
 */
#include "noise/NoiseException.h"

namespace tandrel::noise {

MessageTooLarge::MessageTooLarge(std::int64_t size)
    : NoiseException("Noise message size " + std::to_string(size) + " exceeds 65535 bytes"), size_(size) {}

NonceExhausted::NonceExhausted() : NoiseException("Noise nonce exhausted") {}

} // namespace tandrel::noise
