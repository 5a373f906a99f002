// The POSIX side of the platform layer's file calls.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Platform.h"

namespace {

// Creates a new, uniquely named folder, or returns an empty string on failure, which each caller
// asserts against before building paths from it.
std::string MakeTempFolder()
{
    // A writable array, not a pointer to a literal, because mkdtemp replaces the six X in place.
    // Its result points into this local array, so it is copied into the returned string.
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
    // The first pass creates the file and the second reopens it, so a mode that truncates would
    // leave only "two".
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
    // Two lines of 4 bytes make 8; carriage returns would make it 10. Reading at most 15 of the 16
    // zeroed bytes keeps the terminator that the text comparison needs.
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, in), 8u);
    std::fclose(in);
    EXPECT_STREQ(text, "one\ntwo\n") << "appended, with single line feeds";
    // Opening creates a file but not its parent folder.
    EXPECT_EQ(platform::OpenForAppend(dir + "/missing/perf.log"), nullptr);
    EXPECT_EQ(platform::OpenForAppend(""), nullptr);
}

TEST(Platform, DocumentsFolderIsTheHomeDocumentsFolderWhenItExists)
{
    const std::string home = MakeTempFolder();
    ASSERT_FALSE(home.empty());
    ASSERT_EQ(mkdir((home + "/Documents").c_str(), 0755), 0);
    setenv("HOME", home.c_str(), 1);
    // Unset so that a configuration folder of the account running the test cannot redirect the
    // lookup away from the temporary home.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::DocumentsFolder(), home + "/Documents");
    ASSERT_EQ(rmdir((home + "/Documents").c_str()), 0);
    EXPECT_EQ(platform::DocumentsFolder(), "") << "asked at every call: a folder that is gone gives none";
    unsetenv("HOME");
    EXPECT_EQ(platform::DocumentsFolder(), "") << "no home folder";
    rmdir(home.c_str());
}

struct UserDirsCase {
    const char* label;
    const char* file;  // contents of user-dirs.dirs; null: no file
    const char* expected;  // after the home folder; a leading '/' alone means absolute
    // Decides how `expected` is read: true compares it alone, false puts the home folder in front,
    // so "/Papiers" is checked as home + "/Papiers".
    bool absolute;
};

TEST(Platform, DocumentsDirectoryComesFromTheUserDirsFileElseHomeDocuments)
{
    const std::string home = MakeTempFolder();
    ASSERT_FALSE(home.empty());
    const std::string config = home + "/.config";
    ASSERT_EQ(mkdir(config.c_str(), 0755), 0);
    const UserDirsCase cases[] = {
        {"no file", nullptr, "/Documents", false},
        {"home-relative", "XDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\n", "/Papiers", false},
        {"absolute, trailing slash dropped", "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs", true},
        {"comments, other keys, the last assignment wins",
         "# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n  XDG_DOCUMENTS_DIR=\"$HOME/Old\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/New\"\n",
         "/New", false},
        {"escapes", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "/My \"Docs\"", false},
        {"bytes that are not UTF-8 pass through", "XDG_DOCUMENTS_DIR=\"$HOME/Vid\xe9o\"\n", "/Vid\xe9o", false},
        {"the home folder itself", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", "", false},
        {"relative: ignored", "XDG_DOCUMENTS_DIR=\"Papiers\"\n", "/Documents", false},
        {"another variable: ignored", "XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", "/Documents", false},
        {"no quotes: ignored", "XDG_DOCUMENTS_DIR=$HOME/Papiers\n", "/Documents", false},
        {"unclosed: ignored", "XDG_DOCUMENTS_DIR=\"$HOME/Papiers\n", "/Documents", false},
        {"empty: ignored", "XDG_DOCUMENTS_DIR=\"\"\n", "/Documents", false},
    };
    const std::string file = config + "/user-dirs.dirs";
    for (const UserDirsCase& c : cases) {
        // Removes the file of the row before, so that a row with null contents really runs without
        // one.
        std::remove(file.c_str());
        if (c.file) {
            std::FILE* f = std::fopen(file.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs(c.file, f);
            std::fclose(f);
        }
        // The null second argument makes the lookup use .config under the given home. None of the
        // expected folders is created here, so unlike DocumentsFolder this call returns a path
        // without requiring that it exists.
        EXPECT_EQ(platform::UserDocumentsDirectory(home.c_str(), nullptr),
                  (c.absolute ? std::string() : home) + c.expected)
            << c.label;
    }

    // XDG_CONFIG_HOME names the folder of the file when it is absolute.
    const std::string other = home + "/elsewhere";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    std::FILE* f = std::fopen((other + "/user-dirs.dirs").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("XDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"\n", f);
    std::fclose(f);
    // The file in .config still holds the last row's empty assignment, which yields /Documents, so
    // /Elsewhere can only come from this second folder. The relative folder in the next check
    // falls back to that .config file.
    EXPECT_EQ(platform::UserDocumentsDirectory(home.c_str(), other.c_str()), home + "/Elsewhere");
    EXPECT_EQ(platform::UserDocumentsDirectory(home.c_str(), "elsewhere"), home + "/Documents")
        << "a relative config folder is ignored";
    // A usable configuration folder does not help without a home: the result is empty, not a path
    // that starts at the root.
    EXPECT_EQ(platform::UserDocumentsDirectory(nullptr, other.c_str()), "") << "no home folder";
    EXPECT_EQ(platform::UserDocumentsDirectory("", nullptr), "");
}

}  // namespace
