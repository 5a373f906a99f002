// A long life of the built plugin in a host: two GL contexts with four
// instances each, replaced one after another for 1,000 cycles of
// instantiate, frames, resize and deinstantiate, with FF_DEINITIALISE and a
// new prototype now and then, and all of one context's instances destroyed
// while the other context renders. Memory stays flat and every GL object
// the plugin made is gone at the end.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count (its allocator is not glibc's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/PluginHost.h"

using namespace qelhost;

namespace {

// Bytes the process has allocated from the heap and not freed.
size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Live GL objects of the current context, by kind. Names are scanned up to a
// name freshly generated, which is above every name given out so far.
struct ObjectCounts {
    int textures = 0, framebuffers = 0, buffers = 0, vertexArrays = 0, programs = 0, shaders = 0;

    static ObjectCounts Current()
    {
        ObjectCounts c;
        auto count = [](void (*gen)(GLsizei, GLuint*), void (*del)(GLsizei, const GLuint*),
                        GLboolean (*isObject)(GLuint)) {
            GLuint top = 0;
            gen(1, &top);
            del(1, &top);
            int n = 0;
            for (GLuint name = 1; name < top + 64; ++name)
                n += isObject(name) ? 1 : 0;
            return n;
        };
        c.textures = count([](GLsizei n, GLuint* p) { glGenTextures(n, p); },
                           [](GLsizei n, const GLuint* p) { glDeleteTextures(n, p); },
                           [](GLuint name) { return glIsTexture(name); });
        c.framebuffers = count([](GLsizei n, GLuint* p) { glGenFramebuffers(n, p); },
                               [](GLsizei n, const GLuint* p) { glDeleteFramebuffers(n, p); },
                               [](GLuint name) { return glIsFramebuffer(name); });
        c.buffers = count([](GLsizei n, GLuint* p) { glGenBuffers(n, p); },
                          [](GLsizei n, const GLuint* p) { glDeleteBuffers(n, p); },
                          [](GLuint name) { return glIsBuffer(name); });
        c.vertexArrays = count([](GLsizei n, GLuint* p) { glGenVertexArrays(n, p); },
                               [](GLsizei n, const GLuint* p) { glDeleteVertexArrays(n, p); },
                               [](GLuint name) { return glIsVertexArray(name); });
        // Programs and shaders share one name space.
        const GLuint top = glCreateShader(GL_FRAGMENT_SHADER);
        glDeleteShader(top);
        for (GLuint name = 1; name < top + 64; ++name) {
            c.programs += glIsProgram(name) ? 1 : 0;
            c.shaders += glIsShader(name) ? 1 : 0;
        }
        return c;
    }
    std::string Text() const
    {
        char t[160];
        std::snprintf(t, sizeof t, "%d textures, %d framebuffers, %d buffers, %d vertex arrays, %d programs, %d shaders",
                      textures, framebuffers, buffers, vertexArrays, programs, shaders);
        return t;
    }
};

constexpr int kContexts = 2, kSlots = 4, kCycles = 1000;
constexpr int kW = 32, kH = 18;  // tiny pictures: the life is the point
// The instances' viewports: wide, so the 480-wide fields stay 16 and 20 rows
// high; each resize remakes them.
constexpr uint32_t kViewportW[2] = {64, 48}, kViewportH = 2;

struct Side {
    GLContext gl;
    InputTexture input;
    RenderTarget target;
    ObjectCounts start;
    PluginHost hosts[kSlots];
};

TEST(Lifetime, AThousandCyclesInTwoContextsKeepMemoryFlatAndLeaveNoGLObject)
{
#if !defined(__SANITIZE_ADDRESS__)
    // The allocator serves blocks above its threshold from mappings of their
    // own, which the heap count leaves out, and by default raises the
    // threshold to the largest such block freed: whether a texture's store
    // is counted would then follow which sizes were freed before (a warm-up
    // over small stand-ins, then the full size). A fixed threshold counts the
    // same blocks at both measurements.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    PluginLibrary lib;
    ASSERT_TRUE(lib.Load(QEL_PLUGIN_PATH)) << lib.Error();
    Side sides[kContexts];
    for (Side& side : sides) {
        ASSERT_TRUE(side.gl.Create()) << side.gl.Error();
        ASSERT_TRUE(side.input.Create(GradientPicture(kW, kH, Colour8{200, 40, 20, 255}, Colour8{30, 90, 220, 255})));
        ASSERT_TRUE(side.target.Create(kW, kH));
        side.start = ObjectCounts::Current();
        for (PluginHost& host : side.hosts)
            host.SetPlugMain(lib.PlugMain());
    }
    auto frame = [](Side& side, PluginHost& host, double time) {
        host.SetTime(time);
        return host.ProcessFrame(side.input.TextureInfo(), side.target);
    };

    // The renderer keeps a pool of a couple of megabytes that it fills and
    // empties every few cycles, so a single reading lands high or low by
    // that much. The lowest reading over a window of 50 cycles is the floor
    // a leak would raise; both windows lie between the rounds below.
    constexpr int kWindow = 50, kFirstWindow = 200, kLastWindow = kCycles - kWindow;
    size_t heapAfterWarmUp = SIZE_MAX, heapAtEnd = SIZE_MAX;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        Side& side = sides[cycle % kContexts];
        PluginHost& host = side.hosts[(cycle / kContexts) % kSlots];
        ASSERT_TRUE(side.gl.MakeCurrent());
        if (host.IsInstantiated()) {
            ASSERT_EQ(host.Deinstantiate(), FF_SUCCESS) << "cycle " << cycle;
        }
        ASSERT_TRUE(host.Instantiate(kViewportW[0], kViewportH)) << "cycle " << cycle;
        host.SetParameter("Render_Scale", cycle % 3 == 0 ? 3.0f : 1.0f);  // now and then through a shared target
        ASSERT_EQ(frame(side, host, cycle / 60.0), FF_SUCCESS) << "cycle " << cycle;
        ASSERT_EQ(host.Resize(kViewportW[1], kViewportH), FF_SUCCESS);
        ASSERT_EQ(frame(side, host, (cycle + 0.5) / 60.0), FF_SUCCESS) << "cycle " << cycle;

        if (cycle % 100 == 99) {
            // The host lets the library go and comes back: a new prototype.
            ASSERT_EQ(host.Deinitialise(), FF_SUCCESS);
            ASSERT_EQ(host.InitialiseV2(), FF_SUCCESS);
        }
        if (cycle % 250 == 125) {
            // The first context's instances all end while the second renders.
            ASSERT_TRUE(sides[0].gl.MakeCurrent());
            for (PluginHost& h : sides[0].hosts)
                if (h.IsInstantiated()) {
                    ASSERT_EQ(h.Deinstantiate(), FF_SUCCESS);
                }
            ASSERT_TRUE(sides[1].gl.MakeCurrent());
            for (PluginHost& h : sides[1].hosts)
                if (h.IsInstantiated()) {
                    ASSERT_EQ(frame(sides[1], h, cycle / 60.0), FF_SUCCESS);
                }
        }
        ASSERT_EQ(GLErrorText(), "") << "cycle " << cycle;
        // Measured with every slot filled, after the first objects and caches.
        if (cycle == kFirstWindow)
            std::printf("GL objects with four instances: %s\n", ObjectCounts::Current().Text().c_str());
        if (cycle >= kFirstWindow && cycle < kFirstWindow + kWindow)
            heapAfterWarmUp = std::min(heapAfterWarmUp, HeapInUse());
        if (cycle >= kLastWindow)
            heapAtEnd = std::min(heapAtEnd, HeapInUse());
    }
    std::printf("lowest heap in use over cycles %d to %d: %zu bytes, over cycles %d to %d: %zu bytes\n",
                kFirstWindow, kFirstWindow + kWindow - 1, heapAfterWarmUp, kLastWindow, kCycles - 1, heapAtEnd);
    // The cycles themselves keep about 60 KB in all. Each time the first
    // context's instances all end (three times between the windows), the next
    // instance compiles every program again, and the renderer keeps some of
    // each such compile round for itself: about 150 KB with four main-pass
    // variants, about 330 KB now that there are twelve and the cell programs
    // (1,074 KB in all was measured). A bound per round, not per cycle.
    EXPECT_LT(heapAtEnd, heapAfterWarmUp + (1536u << 10)) << "memory grows with the cycles";

    for (Side& side : sides) {
        ASSERT_TRUE(side.gl.MakeCurrent());
        for (PluginHost& host : side.hosts)
            if (host.IsInstantiated()) {
                EXPECT_EQ(host.Deinstantiate(), FF_SUCCESS);
            }
        const ObjectCounts end = ObjectCounts::Current();
        std::printf("GL objects at the start: %s; at the end: %s\n", side.start.Text().c_str(), end.Text().c_str());
        EXPECT_EQ(end.Text(), side.start.Text());
    }
    EXPECT_EQ(sides[0].hosts[0].Deinitialise(), FF_SUCCESS);
}

}  // namespace
