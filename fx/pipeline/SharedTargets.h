#pragma once
// Reference-counted intermediate render targets shared by every instance
// that renders in the same GL context at the same size.
#include <cstdint>
#include <vector>

#include "gl/FramebufferTexture.h"

namespace fx {

struct SharedTarget {
    void* context = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t internalFormat = GL_RGBA8;
    int32_t referenceCount = 0;
    ffglex::FramebufferTexture target;
};

// A holder's reference: names one entry or none.
struct SharedTargetRef {
    SharedTarget* entry = nullptr;
    bool Empty() const { return entry == nullptr; }
};

// On success the reference names an entry of the current context with this
// size; acquiring again with the same size and context changes no count.
bool AcquireSharedTarget(SharedTargetRef& ref, int32_t width, int32_t height);
// Empties the reference; the last reference frees the entry and its target.
void ReleaseSharedTarget(SharedTargetRef& ref);

// The registry's entries in order (for inspection).
const std::vector<SharedTarget*>& SharedTargetEntries();

}  // namespace fx
