/*
 * Hands out render targets by GL context and size, so that holders asking for the same combination
 * draw into one texture. Acquiring searches the process-wide registry before making an entry, and
 * releasing gives back one count.
 */
#include "fx/pipeline/SharedTargets.h"

#include <algorithm>
#include <memory>

#include "platform/Platform.h"

namespace fx {
namespace {

// Created on first use (a thread-safe static) and never destroyed: a host may
// end its instances from its own exit handlers, after the library's static
// objects are gone.
std::vector<SharedTarget*>& Registry()
{
    static auto* entries = new std::vector<SharedTarget*>;
    return *entries;
}

bool Matches(const SharedTarget* e, void* ctx, int32_t w, int32_t h)
{
    return e->context == ctx && e->width == w && e->height == h && e->internalFormat == GL_RGBA8 &&
           e->target.FramebufferId() != 0;
}

}  // namespace

const std::vector<SharedTarget*>& SharedTargetEntries() { return Registry(); }

bool AcquireSharedTarget(SharedTargetRef& ref, int32_t width, int32_t height)
{
    void* ctx = platform::CurrentGLContext();
    if (ref.entry && Matches(ref.entry, ctx, width, height))
        return true;
    // Let go before the search: a sole holder going from 1280x720 to 640x360 frees the larger
    // target first. If the new one cannot be made, the reference stays empty.
    ReleaseSharedTarget(ref);
    std::vector<SharedTarget*>& entries = Registry();
    for (SharedTarget* e : entries) {
        if (Matches(e, ctx, width, height)) {
            ++e->referenceCount;
            ref.entry = e;
            return true;
        }
    }
    auto made = std::make_unique<SharedTarget>();
    made->context = ctx;
    made->width = width;
    made->height = height;
    made->internalFormat = GL_RGBA8;
    made->referenceCount = 1;
    // On failure the unique_ptr deletes the entry, which was never registered.
    if (!made->target.Initialise(width, height, GL_RGBA8))
        return false;
    entries.push_back(made.get());
    ref.entry = made.release();
    return true;
}

void ReleaseSharedTarget(SharedTargetRef& ref)
{
    SharedTarget* e = ref.entry;
    if (!e)
        return;
    ref.entry = nullptr;
    // With two holders the count goes from 2 to 1 and the entry stays for the other.
    if (--e->referenceCount >= 1)
        return;
    std::vector<SharedTarget*>& entries = Registry();
    entries.erase(std::remove(entries.begin(), entries.end(), e), entries.end());
    // The target's destructor makes no GL call, so delete alone would leak its names.
    e->target.Release();
    delete e;
}

}  // namespace fx
