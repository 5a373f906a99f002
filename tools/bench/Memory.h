#pragma once
// qel-bench --memory: the GPU textures an instance holds after its frames,
// each with the stage it belongs to, its size, format and bytes.
#include <cstdio>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "tools/bench/LinkedEffect.h"

namespace qelbench {

struct TextureEntry {
    std::string name;
    int width = 0, height = 0;
    GLenum format = 0;
    long long bytes = 0;
    bool shared = false;  // one per GL context and size, shared by its instances
};

// The texture names that exist in the current context now.
std::vector<GLuint> ExistingTextures();

// The textures the instance holds: every texture made since `before` was
// taken, named after the stage that holds it ("other" when none does).
std::vector<TextureEntry> InstanceTextures(const LinkedEffect& effect, const std::vector<GLuint>& before);

void PrintMemoryTable(std::FILE* out, const std::string& title, const std::vector<TextureEntry>& textures);

// "GL_RGBA16F" and so on; the number for others.
std::string FormatName(GLenum format);

}  // namespace qelbench
