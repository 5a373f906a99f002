/*
 * Packs and unpacks the raw 64-bit values exchanged with plugMain, and mirrors the records whose
 * addresses travel in them. A record goes in as its address through Ptr; a reply is read back as a
 * number, float or pointer. Alignment gaps are spelled out as pad fields, and the asserts at the
 * end pin key offsets at compile time.
 */
#pragma once
// The 64-bit interface records as a host lays them out, written down here
// independently of the plugin's own headers so that a layout fault shows.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hostrec {

using Mixed = uint64_t;  // what plugMain takes and returns, as raw bits

// Widened to Mixed this is 0x00000000FFFFFFFF, so a value with all 64 bits set does not equal it.
constexpr uint32_t kFail = 0xFFFFFFFFu;

inline Mixed Num(uint32_t v) { return v; }
inline Mixed Ptr(const void* p) { return static_cast<Mixed>(reinterpret_cast<uintptr_t>(p)); }
inline void* AsPtr(Mixed m) { return reinterpret_cast<void*>(static_cast<uintptr_t>(m)); }
// Drops the upper 32 bits and reinterprets the rest: 0x3F800000 gives 1.0.
inline float AsFloat(Mixed m)
{
    uint32_t bits = static_cast<uint32_t>(m);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline uint32_t FloatBits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

struct alignas(8) ParamAssign {  // 16 bytes
    uint32_t number;
    uint32_t pad;
    uint64_t slot;  // float in the first 4 bytes, or a text pointer
    static ParamAssign Float(uint32_t n, float v)
    {
        // Zeroing the slot first keeps the four bytes after the float clear.
        ParamAssign a{n, 0, 0};
        std::memcpy(&a.slot, &v, 4);
        return a;
    }
};
struct Viewport {
    uint32_t x, y, width, height;
};
struct BeatInfo {
    float bpm, barPhase;
};
struct HostInfo {
    const char* name;
    const char* version;
};
struct ElementAddress {
    uint32_t number, element;
};
struct ElementAssign {
    uint32_t number, element;
    float value;
    uint32_t pad;
};
struct RangeQuery {
    uint32_t number;
    float min, max;
};
struct StringQuery {
    uint32_t number;
    uint32_t pad;
    char* buffer;
    uint32_t capacity;
    uint32_t pad2;
};
struct EventRecord {
    uint32_t number;
    uint32_t pad;
    uint64_t flags;
};
struct EventQuery {
    uint32_t count;
    uint32_t pad;
    EventRecord* events;
};
struct ThumbnailQuery {
    uint32_t width, height;
    void* pixels;
};
struct TextureRecord {
    uint32_t width, height, hardwareWidth, hardwareHeight, handle;
};
struct FrameRecord {
    uint32_t inputCount;
    uint32_t pad;
    // Points to an array of record pointers, not to the records laid end to end.
    TextureRecord** inputs;
    uint32_t hostFramebuffer;
    uint32_t pad2;
};

static_assert(sizeof(ParamAssign) == 16 && offsetof(ParamAssign, slot) == 8, "");
// With 4-byte pointers capacity would land at 12, so a 32-bit build stops here.
static_assert(offsetof(StringQuery, buffer) == 8 && offsetof(StringQuery, capacity) == 16, "");
static_assert(sizeof(EventRecord) == 16 && offsetof(EventQuery, events) == 8, "");
static_assert(offsetof(RangeQuery, min) == 4 && offsetof(RangeQuery, max) == 8, "");
static_assert(offsetof(FrameRecord, inputs) == 8 && offsetof(FrameRecord, hostFramebuffer) == 16, "");

}  // namespace hostrec
