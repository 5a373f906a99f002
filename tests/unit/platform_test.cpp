// The POSIX side of the platform layer's file calls.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Platform.h"

namespace {

std::string MakeTempFolder()
{
    char pattern[] = "/tmp/qelplatformXXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

TEST(Platform, AppendsToFilesAtUtf8PathsAndSeesWhatExists)
{
    const std::string dir = MakeTempFolder();
    ASSERT_FALSE(dir.empty());
    const std::string folder = dir + "/Vidéo QelFX";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string file = folder + "/perf.log";
    EXPECT_TRUE(platform::PathExists(folder)) << "a folder counts";
    EXPECT_FALSE(platform::PathExists(file));
    EXPECT_FALSE(platform::PathExists(""));
    for (const char* line : {"one\n", "two\n"}) {
        std::FILE* f = platform::OpenForAppend(file);
        ASSERT_NE(f, nullptr);
        std::fputs(line, f);
        std::fclose(f);
    }
    EXPECT_TRUE(platform::PathExists(file));
    std::FILE* in = std::fopen(file.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, in), 8u);
    std::fclose(in);
    EXPECT_STREQ(text, "one\ntwo\n") << "appended, with single line feeds";
    EXPECT_EQ(platform::OpenForAppend(dir + "/missing/perf.log"), nullptr);
    EXPECT_EQ(platform::OpenForAppend(""), nullptr);
}

TEST(Platform, DocumentsFolderIsTheHomeDocumentsFolderWhenItExists)
{
    const std::string home = MakeTempFolder();
    ASSERT_FALSE(home.empty());
    ASSERT_EQ(mkdir((home + "/Documents").c_str(), 0755), 0);
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(platform::DocumentsFolder(), home + "/Documents");
    unsetenv("HOME");
    EXPECT_EQ(platform::DocumentsFolder(), home + "/Documents") << "asked once per process";
}

}  // namespace
