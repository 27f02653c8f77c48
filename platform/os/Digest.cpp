/*
 * Feeds bytes piece by piece to a streaming XXH3 state, so a file need not be held in memory
 * whole.
 */
#include "platform/os/Digest.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <new>

namespace platform::os {

struct Digest::State {
    XXH3_state_t *xxh = XXH3_createState();
    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    ~State() { XXH3_freeState(xxh); }
};

Digest::Digest() : state_(std::make_unique<State>())
{
    if (state_->xxh == nullptr)
        throw std::bad_alloc();
    XXH3_64bits_reset(state_->xxh);
}

Digest::~Digest() = default;

void Digest::add(const void *bytes, std::size_t size)
{
    XXH3_64bits_update(state_->xxh, bytes, size);
}

std::uint64_t Digest::value() const
{
    // Reading the value leaves the state as it was, so more bytes can follow.
    return XXH3_64bits_digest(state_->xxh);
}

} // namespace platform::os
