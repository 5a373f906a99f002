#pragma once
// Runs a built tool as a user does, in a folder of its own per test, and
// keeps what it printed and its exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "tools/hostlib/PluginHost.h"
#include "tools/render/ImageIO.h"

// A tool run that ended with status 0; else what it printed.
#define EXPECT_RAN(result) \
    EXPECT_EQ((result).code, 0) << "stdout:\n" << (result).out << "\nstderr:\n" << (result).err

namespace qeltest {

struct ToolResult {
    int code = -1;
    std::string out, err;
};

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces every "{dir}" in `text` with `dir`.
inline std::string WithDir(std::string text, const std::filesystem::path& dir)
{
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, dir.string());
    return text;
}

// A small PNG whose header declares width x height: a one-pixel image with
// its header's size changed (and the header's checksum made to match).
inline void WriteDeclaredSizePNG(const std::filesystem::path& path, uint32_t width, uint32_t height)
{
    std::string error;
    ASSERT_TRUE(qelrender::WritePNG(path.string(), qelhost::Picture8(1, 1, qelhost::Colour8{9, 9, 9, 255}), true,
                                    error))
        << error;
    std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.compare(12, 4, "IHDR"), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    put32(16, width);
    put32(20, height);
    put32(29, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17)));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        dir = std::filesystem::temp_directory_path() / ("qel-tool-test-" + name + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        if (!HasFailure())
            std::filesystem::remove_all(dir);
    }

    // Runs `program` with `args` ("{dir}" stands for the test's folder), with
    // optional VAR=VALUE settings in front.
    ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                       const std::string& environment = "")
    {
        std::string command = environment.empty() ? "" : "env " + environment + " ";
        command += Quote(program);
        for (const std::string& arg : args)
            command += " " + Quote(WithDir(arg, dir));
        const std::filesystem::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        command += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
        const int status = std::system(command.c_str());
        ToolResult result;
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadFile(out);
        result.err = ReadFile(err);
        return result;
    }

    // A PNG the tool wrote.
    qelhost::Picture8 Load(const std::filesystem::path& path)
    {
        qelhost::Picture8 picture;
        std::string error;
        EXPECT_TRUE(qelrender::ReadPNG(path.string(), picture, error)) << error;
        return picture;
    }

    std::filesystem::path dir;

private:
    static std::string Quote(const std::string& text)
    {
        std::string quoted = "'";
        for (char c : text)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
};

// Parameters of a made-up plugin for preset tests: "Wave Size" (0.5 to 2,
// default 1) and the option "Look" (Plain, Neon, Ink).
inline std::vector<qelhost::ParameterInfo> MadeUpParameters()
{
    std::vector<qelhost::ParameterInfo> list(2);
    list[0].number = 0;
    list[0].name = "Wave_Size";
    list[0].displayName = "Wave Size";
    list[0].minimum = 0.5f;
    list[0].maximum = 2;
    list[0].defaultValue = 1;
    list[1].number = 1;
    list[1].name = "Look";
    list[1].type = FF_TYPE_OPTION;
    list[1].options = {"Plain", "Neon", "Ink"};
    list[1].optionValues = {0, 1, 2};
    return list;
}

}  // namespace qeltest
