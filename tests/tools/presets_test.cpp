// The presets that come with the plugin (presets/) and the guide that shows
// them: every preset loads into the built plugin through qel-render with no
// name the plugin lacks and no value it refuses, and the guide shows every
// preset's picture and every picture of docs/guide/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/ToolTest.h"

namespace fs = std::filesystem;

namespace {

using qeltest::ReadFile;
using qeltest::ToolResult;

const fs::path kSource = QEL_SOURCE_DIR;

std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& extension)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class ShippedPresets : public qeltest::ToolTest {};

TEST_F(ShippedPresets, EachLoadsWithNoUnknownNameOrRefusedValue)
{
    const std::vector<fs::path> presets = FilesIn(kSource / "presets", ".json");
    ASSERT_FALSE(presets.empty());
    for (const fs::path& preset : presets) {
        // An unknown name or a refused value stops the tool with status 2.
        const ToolResult r = RunTool(QEL_RENDER_PATH, {"--preset", preset.string(), "--frames", "1", "--size",
                                                       "64x36", "--quiet", "--png", "--out",
                                                       "{dir}/" + preset.stem().string()});
        EXPECT_RAN(r) << preset;
    }
}

TEST_F(ShippedPresets, TheGuideShowsEveryPresetAndEveryPictureItHas)
{
    const std::string guide = ReadFile(kSource / "docs" / "guide.md");
    std::set<std::string> shown;
    const std::regex picture(R"(\]\(guide/([^)]+\.png)\))");
    for (std::sregex_iterator it(guide.begin(), guide.end(), picture), end; it != end; ++it)
        shown.insert((*it)[1]);
    for (const fs::path& preset : FilesIn(kSource / "presets", ".json"))
        EXPECT_TRUE(shown.count("preset-" + preset.stem().string() + ".png")) << preset;
    std::set<std::string> pictures;
    for (const fs::path& file : FilesIn(kSource / "docs" / "guide", ".png"))
        pictures.insert(file.filename().string());
    EXPECT_EQ(shown, pictures) << "the guide's pictures and the files in docs/guide/ differ";
}

}  // namespace
