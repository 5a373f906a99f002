#pragma once
// A plugin library loaded from its file and driven through plugMain in a
// headless GL context, as a host drives it. SetUp loads the library and makes
// the context; TearDown ends the instance (if any) and the plugin, and
// expects no GL error left behind. The input texture and the output target
// are released before the context ends.
#include <gtest/gtest.h>

#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/PluginHost.h"

namespace qeltest {

class PluginFixture : public ::testing::Test {
protected:
    explicit PluginFixture(const char* libraryPath) : path(libraryPath) {}

    void SetUp() override
    {
        ASSERT_TRUE(lib.Load(path)) << lib.Error();
        host.SetPlugMain(lib.PlugMain());
        ASSERT_TRUE(gl.Create()) << gl.Error();
    }
    void TearDown() override
    {
        if (host.IsInstantiated()) {
            EXPECT_EQ(host.Deinstantiate(), FF_SUCCESS);
        }
        EXPECT_EQ(host.Deinitialise(), FF_SUCCESS);
        EXPECT_EQ(qelhost::GLErrorText(), "");
    }

    // Renders the input into the target at the given host time; the plugin
    // must give the host's GL state back as it found it.
    void RenderAt(double seconds)
    {
        host.SetTime(seconds);
        ASSERT_EQ(host.ProcessFrame(input.TextureInfo(), target), FF_SUCCESS);
        EXPECT_EQ(host.StateChangesOfLastFrame(), "");
    }

    const char* path;
    qelhost::PluginLibrary lib;
    qelhost::GLContext gl;
    qelhost::PluginHost host;
    qelhost::InputTexture input;
    qelhost::RenderTarget target;
};

}  // namespace qeltest
