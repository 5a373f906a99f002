/*
 * Finds the GL textures that came into being after an earlier snapshot, labels them by the stage
 * that holds them, and prints their sizes in bytes. ExistingTextures gives the snapshot; the
 * caller takes it before the instance makes its textures and hands it to InstanceTextures once
 * frames have been drawn. That call scans again, drops the names in the snapshot and measures the
 * rest through GL queries, and PrintMemoryTable formats the resulting list. The scans and the
 * measuring need the instance's GL context current on the calling thread.
 */
#include "tools/bench/Memory.h"

#include <algorithm>
#include <map>

namespace qelbench {

std::vector<GLuint> ExistingTextures()
{
    // Names are small numbers given out in order; the scan ends well past
    // the last one found.
    std::vector<GLuint> names;
    // With nothing found, names 1 to 4095 are probed; a texture at 10 extends the scan to 4105. A
    // run of 4096 names without a texture ends it.
    for (GLuint name = 1, lastFound = 0; name < lastFound + 4096; ++name)
        if (glIsTexture(name)) {
            names.push_back(name);
            lastFound = name;
        }
    // The names are in ascending order, which the binary search in InstanceTextures relies on.
    return names;
}

std::string FormatName(GLenum format)
{
    switch (format) {
    case GL_RGBA8:
        return "GL_RGBA8";
    case GL_RGBA16F:
        return "GL_RGBA16F";
    case GL_RGBA32F:
        return "GL_RGBA32F";
    case GL_RG16F:
        return "GL_RG16F";
    case GL_R32F:
        return "GL_R32F";
    case GL_R8:
        return "GL_R8";
    default:
        // Pads to at least four hex digits, so 0x1903 gives "0x1903".
        return "0x" + [](unsigned v) {
            char text[16];
            std::snprintf(text, sizeof text, "%04x", v);
            return std::string(text);
        }(format);
    }
}

std::vector<TextureEntry> InstanceTextures(const LinkedEffect& effect, const std::vector<GLuint>& before)
{
    fx::FXBase& e = effect.Effect();
    std::map<GLuint, std::pair<std::string, bool>> names;
    // Records a label under the GL name. Zero means no texture and is skipped; emplace keeps the
    // first label when two stages give the same texture.
    auto name = [&](const ffglex::FramebufferTexture& t, const std::string& text, bool shared = false) {
        if (t.Texture() != 0)
            names.emplace(t.Texture(), std::make_pair(text, shared));
    };
    auto pair = [&](const fx::FeedbackPass& p, const std::string& text) {
        name(p.Slot(0), text + " [0]");
        name(p.Slot(1), text + " [1]");
    };
    name(e.MaskStage().Fresh(), "freshMask (field)");
    name(e.MaskStage().Scratch(), "blurScratch (field)");
    pair(e.MaskStage().Smoothed(), "maskField (field)");
    pair(e.MotionStage().Field(), "motionField (field)");
    pair(e.PhysicsStage().Body(), "physTex (field)");
    pair(e.PhysicsStage().Spring(), "physVTex (field)");
    name(e.PhysicsStage().InertiaField(), "inertiaField (field)");
    name(e.PhysicsStage().Gradients(), "physics gradients (field + margins)");
    name(e.PhysicsStage().Neighbours(), "physics neighbours (field)");
    name(e.ReliefStage().Studio(), "studio relief (field)");
    name(e.ReliefStage().Volume(), "volume relief (field)");
    pair(e.StabilisationStage().Output(), "stabTex (input)");
    pair(e.RevealStage().Field(), "revealField (input)");
    for (int k = 0; k < fx::EchoRing::kMaxSlots; ++k)
        name(e.EchoStage().Slot(k), "echo ring [" + std::to_string(k) + "]");
    name(e.BlockStage().Target(), "block values");
    const std::string cell = std::to_string(e.InertiaCells().CellSide());
    name(e.InertiaCells().Marks(), "inertia cell marks (a texel per " + cell + "x" + cell + " cell)");
    name(e.InertiaCells().Blocks(), "inertia cell blocks (8x8 field texels)");
    name(e.InertiaCells().TubeBlocks(), "studio tube blocks (8x8 mask texels)");
    // Emptiness is tested first because the entry is dereferenced to reach its texture.
    if (!e.OutputStage().Target().Empty())
        name(e.OutputStage().Target().entry->target, "scaled target (render size)", true);
    const fx::DebrisStage& debris = e.Debris();
    for (int set = 0; set < 2; ++set) {
        for (int s = 0; s < 4; ++s)
            name(debris.Textures().state[set][s],
                 "debris state S" + std::to_string(s) + " [" + std::to_string(set) + "]");
        name(debris.Textures().atlas[set], "debris atlas [" + std::to_string(set) + "]");
    }
    name(debris.Reach(), "debris piece pass (7 texels per piece)");
    name(debris.Bins(), "debris bins (a texel per tile; the atlas size where the tiles fit)");
    if (!debris.Target().Empty())
        name(debris.Target().entry->target, "debris target (render size)", true);

    std::vector<TextureEntry> list;
    for (GLuint texture : ExistingTextures()) {
        // `before` must be sorted ascending, as ExistingTextures returns it.
        if (std::binary_search(before.begin(), before.end(), texture))
            continue;
        TextureEntry entry;
        const auto found = names.find(texture);
        entry.name = found != names.end() ? found->second.first : "other";
        entry.shared = found != names.end() && found->second.second;
        GLint w = 0, h = 0, format = 0, bits = 0;
        // The size queries read the texture bound to the active unit, so each is bound in turn;
        // the binding found on entry is not restored, and zero is left at the end.
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        // Bits per texel are the sum of the channel sizes GL reports: GL_RGBA16F with 16 bits in
        // each of four channels gives 64.
        for (GLenum size : {GL_TEXTURE_RED_SIZE, GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE, GL_TEXTURE_ALPHA_SIZE,
                            GL_TEXTURE_DEPTH_SIZE, GL_TEXTURE_STENCIL_SIZE}) {
            GLint b = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, size, &b);
            bits += b;
        }
        entry.width = w;
        entry.height = h;
        entry.format = static_cast<GLenum>(format);
        // Level 0 only. The cast comes first so that the product is 64-bit: 1920x1080 at 64 bits
        // is 132710400 bits, or 16588800 bytes, but 16384x16384 at 128 bits would overflow an int.
        entry.bytes = static_cast<long long>(w) * h * bits / 8;
        list.push_back(entry);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // A stable sort keeps entries with equal labels, such as several "other", in ascending order
    // of GL name.
    std::stable_sort(list.begin(), list.end(),
                     [](const TextureEntry& a, const TextureEntry& b) { return a.name < b.name; });
    return list;
}

void PrintMemoryTable(std::FILE* out, const std::string& title, const std::vector<TextureEntry>& textures)
{
    std::fprintf(out, "%s\n", title.c_str());
    std::fprintf(out, "  %-40s %11s %-11s %12s\n", "texture", "size", "format", "bytes");
    // Shared textures are totalled apart, so that they do not count towards the instance's own
    // figure.
    long long own = 0, shared = 0;
    for (const TextureEntry& t : textures) {
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", t.width, t.height);
        std::fprintf(out, "  %-40s %11s %-11s %12lld%s\n", t.name.c_str(), size, FormatName(t.format).c_str(), t.bytes,
                     t.shared ? "  shared" : "");
        (t.shared ? shared : own) += t.bytes;
    }
    // A megabyte here is a million bytes: 16588800 prints as 16.6 MB.
    std::fprintf(out, "  %-40s %11s %-11s %12lld  (%.1f MB)\n", "total of the instance", "", "", own, own / 1e6);
    std::fprintf(out, "  %-40s %11s %-11s %12lld  (%.1f MB)\n", "shared by the context's instances", "", "",
                 shared, shared / 1e6);
}

}  // namespace qelbench
