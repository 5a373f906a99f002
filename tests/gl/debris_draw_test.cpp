// The debris atlas and draw passes: single pieces against a CPU reference of
// the draw formulas, the plain output without pieces, front and behind, the
// tiled draw against the plain per-pixel loop on busy scenes, the bins
// from the piece reach pass against bins that work out every piece's reach
// at every tile, and the gas drawn from the piece pass's rows against the
// gas worked out at every pixel.
#include <bitset>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "debris_reference.h"
#include "fx/debris/Debris.h"
#include "fx/debris/DebrisShaders.h"
#include "fx/pipeline/PassUtil.h"
#include "gl/ScopedBindings.h"
#include "pass_test_support.h"

namespace {

using debrisref::Piece;
using debrisref::State;
using passtest::Image;
using passtest::Px;

// A smooth, premultiplied test picture with partly transparent areas.
Image Picture(int w, int h, unsigned seed, float minAlpha = 0.0f)
{
    Image im(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            const float a = std::clamp(minAlpha + (1.0f - minAlpha) * (0.5f + 0.6f * std::sin(u * 7.0f + seed) *
                                                                                   std::cos(v * 5.0f - seed)),
                                       0.0f, 1.0f);
            const float r = 0.5f + 0.5f * std::sin(u * 11.0f + seed * 1.3f);
            const float g = 0.5f + 0.5f * std::cos(v * 9.0f + u * 3.0f);
            const float b = passtest::Noise(x / 4, y / 4, 2, seed);
            im.At(x, y) = {r * a, g * a, b * a, a};
        }
    return im;
}

// Rounded to 8 bits, as the effect image and the atlas are stored.
Image To8Bit(Image im)
{
    for (Px& p : im.px)
        for (float* c : {&p.r, &p.g, &p.b, &p.a})
            *c = std::round(std::clamp(*c, 0.0f, 1.0f) * 255.0f) / 255.0f;
    return im;
}

std::vector<unsigned char> Bytes(const Image& im)
{
    std::vector<unsigned char> out;
    for (const Px& p : im.px)
        for (float c : {p.r, p.g, p.b, p.a})
            out.push_back(static_cast<unsigned char>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)));
    return out;
}

Image StateImage(const State& s, int k)
{
    Image im(debrisref::kPieces, 1);
    for (int i = 0; i < debrisref::kPieces; ++i)
        im.At(i, 0) = s[i].s[k];
    return im;
}

Piece Live(float x, float y, float vx, float vy, float life, float size, float z, float angle = 0.4f,
           float tilt = 0.3f, float seed = 23.7f)
{
    Piece p;
    p.s[0] = {x, y, vx, vy};
    p.s[1] = {life, 4.9f, angle, 1.0f};
    p.s[2] = {size, seed, 0.0f, 1.0f};
    p.s[3] = {z, 0.0f, tilt, 0.5f};
    return p;
}

bool ValidPremultiplied(const Image& im, std::string& where)
{
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const Px& p = im.At(x, y);
            if (!(p.a >= 0.0f && p.a <= 1.0f && p.r >= 0.0f && p.g >= 0.0f && p.b >= 0.0f && p.r <= p.a &&
                  p.g <= p.a && p.b <= p.a)) {
                where = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                return false;
            }
        }
    return true;
}

class DebrisDraw : public passtest::PassTest {
protected:
    // The plain per-pixel loop into a float target: the effect image, the
    // atlas and S0..S3 as textures.
    Image PlainDraw(int row, const GLuint sources[6], int w, int h, float aspect, float ptime)
    {
        const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
        const std::string source = fx::DebrisDrawSource(m.mShape, fx::DebrisLoop::EveryPiece);
        ffglex::ShaderProgram* p = Program(source.c_str());
        if (!p) {
            ADD_FAILURE() << "the plain draw does not build";
            return Image();
        }
        return Run(*p, w, h,
                   {{"fxTex", sources[0]},
                    {"atlasTex", sources[1]},
                    {"s0Tex", sources[2]},
                    {"s1Tex", sources[3]},
                    {"s2Tex", sources[4]},
                    {"s3Tex", sources[5]}},
                   [&](ffglex::ShaderProgram& prog) { fx::SetDrawUniforms(prog, m, aspect, ptime, 1.0f / 60.0f); });
    }

    // The same over float copies of the pictures and the state.
    Image PlainDraw(int row, const State& s, const Image& fxImage, const Image& atlas, int w, int h, float aspect,
                    float ptime)
    {
        const GLuint sources[6] = {Upload(fxImage),          Upload(atlas),
                                   Upload(StateImage(s, 0)), Upload(StateImage(s, 1)),
                                   Upload(StateImage(s, 2)), Upload(StateImage(s, 3))};
        return PlainDraw(row, sources, w, h, aspect, ptime);
    }

    static Image ReferenceDraw(int row, const State& s, const Image& fxImage, const Image& atlas, int w, int h,
                               float aspect, float ptime)
    {
        debrisref::DrawInputs d;
        d.fx = &fxImage;
        d.atlas = &atlas;
        d.mat = fx::kDebrisMaterials[row];
        d.aspect = aspect;
        d.ptime = ptime;
        Image out(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.At(x, y) = debrisref::DrawPixel(out.U(x), out.V(y), s, d);
        return out;
    }
};

// ---- atlas --------------------------------------------------------------------------

TEST_F(DebrisDraw, NewPiecesTakeTheirBirthPictureOthersKeepTheirs)
{
    ffglex::ShaderProgram* atlas = Program(fx::kDebrisAtlasFS);
    ASSERT_NE(atlas, nullptr);
    const float aspect = 16.0f / 9.0f;
    const Image fxImage = Picture(64, 36, 3);
    const Image prev = Picture(384, 256, 8);
    State s{};
    const int born[] = {0, 13, 50, 95};
    for (int i : born) {
        s[i] = Live(0.1f + 0.008f * i, 0.2f + 0.006f * i, 0.0f, 0.0f, 1.0f, 0.01f + 0.0003f * i, 0.0f);
        s[i].s[2].b = 1.0f;
    }
    s[14] = Live(0.5f, 0.5f, 0.0f, 0.0f, 0.7f, 0.03f, 0.0f);  // alive, not new: keeps its cell
    const Image got = Run(*atlas, 384, 256,
                          {{"fxTex", Upload(fxImage)},
                           {"prevAtlas", Upload(prev)},
                           {"s0Tex", Upload(StateImage(s, 0))},
                           {"s2Tex", Upload(StateImage(s, 2))}},
                          [&](ffglex::ShaderProgram& p) { p.SetUniform("aspect", aspect); });
    Image want(384, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 384; ++x)
            want.At(x, y) = debrisref::AtlasTexel(want.U(x), want.V(y), s, fxImage, prev, aspect);
    EXPECT_TRUE(passtest::ImagesNear(got, want, 1e-5f, 1e-5f));
    // Cell 13 (column 1, row 1) shows the effect image around the birth place.
    EXPECT_NE(got.At(32 + 16, 32 + 16).r, prev.At(32 + 16, 32 + 16).r);
    EXPECT_EQ(got.At(64 + 16, 32 + 16).r, prev.At(64 + 16, 32 + 16).r) << "cell 14 keeps its picture";
}

// ---- single pieces against the reference ---------------------------------------------

TEST_F(DebrisDraw, PiecesOfEveryMaterialMatchTheReference)
{
    const int w = 96, h = 54;
    const float aspect = static_cast<float>(w) / h;
    const Image fxImage = Picture(w, h, 5, 0.2f);
    const Image atlas = Picture(384, 256, 9, 0.5f);
    State s{};
    s[3] = Live(0.3f, 0.6f, 0.4f, -0.3f, 0.8f, 0.09f, 0.0f, 0.7f, 0.4f, 12.3f);       // behind the body
    s[17] = Live(0.62f, 0.55f, -0.9f, 0.5f, 0.35f, 0.08f, -0.4f, 2.1f, 2.5f, 57.9f);  // in front, late in life
    s[40] = Live(0.45f, 0.05f, 0.1f, 0.0f, 0.9f, 0.07f, 0.6f, -1.0f, 3.3f, 80.2f);    // on the floor, far
    s[88] = Live(0.8f, 0.3f, 0.0f, 0.0f, 0.15f, 0.1f, -0.2f, 0.0f, 0.0f, 3.3f);       // fading out, still
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const float ptime = 1.37f + row;
        const Image got = PlainDraw(row, s, fxImage, atlas, w, h, aspect, ptime);
        const Image want = ReferenceDraw(row, s, fxImage, atlas, w, h, aspect, ptime);
        EXPECT_TRUE(passtest::ImagesNear(got, want, 2e-3f, 2e-3f));
        std::string where;
        EXPECT_TRUE(ValidPremultiplied(got, where)) << where;
    }
}

TEST_F(DebrisDraw, FrontPiecesCoverTheBodyPiecesBehindItAreHidden)
{
    const int w = 64, h = 36;
    const float aspect = static_cast<float>(w) / h;
    Image opaque(w, h, Px{0.2f, 0.3f, 0.4f, 1.0f});
    const Image atlas = Picture(384, 256, 2, 1.0f);
    struct Case {
        const char* name;
        int row;
        float z;
        bool visible;
    };
    const Case cases[] = {
        {"solid in front", 1, -0.5f, true},  {"solid behind", 1, 0.0f, false},
        {"light in front", 6, -0.3f, true},  {"light behind", 6, -0.04f, false},
        {"gas fire behind", 5, 0.2f, false}, {"gas fire in front", 5, -0.2f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State s{};
        s[7] = Live(0.5f, 0.5f, 0.0f, 0.0f, 0.9f, 0.1f, c.z);
        const Image got = PlainDraw(c.row, s, opaque, atlas, w, h, aspect, 0.5f);
        const Px& centre = got.At(w / 2, h / 2);
        const bool changed = std::fabs(centre.r - 0.2f) + std::fabs(centre.g - 0.3f) + std::fabs(centre.b - 0.4f) > 0.01f;
        EXPECT_EQ(changed, c.visible);
        if (!c.visible) {
            EXPECT_TRUE(passtest::ImagesNear(got, opaque, 1e-6f, 0.0f));
        }
    }
}

TEST_F(DebrisDraw, ContactShadowDarkensOnlyTheBottomOfTheFrame)
{
    const int w = 96, h = 100;
    const float aspect = static_cast<float>(w) / h;
    const Image clear(w, h);
    const Image atlas = Picture(384, 256, 2, 1.0f);
    State s{};
    s[0] = Live(0.3f, 0.03f, 0.0f, 0.0f, 0.9f, 0.03f, 0.0f);  // touching the floor
    s[1] = Live(0.7f, 0.15f, 0.0f, 0.0f, 0.9f, 0.03f, 0.0f);  // above it: a fainter shadow
    s[2] = Live(0.5f, 0.05f, 0.0f, 0.0f, 0.0f, 0.03f, 0.0f);  // dead: none
    const Image got = PlainDraw(1, s, clear, atlas, w, h, aspect, 0.5f);
    EXPECT_TRUE(passtest::ImagesNear(got, ReferenceDraw(1, s, clear, atlas, w, h, aspect, 0.5f), 2e-3f, 2e-3f));
    const float under0 = got.At(static_cast<int>(0.3f * w), 2).a;
    const float under1 = got.At(static_cast<int>(0.7f * w), 2).a;
    EXPECT_GT(under0, 0.3f);
    EXPECT_GT(under1, 0.0f);
    EXPECT_LT(under1, under0 * 0.5f);
    EXPECT_LT(got.At(w / 2, 2).a, 1e-6f) << "a dead piece casts no shadow";
    for (int x = 0; x < w; ++x)
        EXPECT_EQ(got.At(x, 9).a, 0.0f) << "nothing above the bottom 8 % (x " << x << ")";
}

// ---- through the stage: no pieces, and the tiled draw against the plain loop ------------

class DebrisStageDraw : public DebrisDraw {
protected:
    void TearDown() override
    {
        stage.Release();
        DebrisDraw::TearDown();
    }

    // Prepares the stage and loads a state, an atlas and an effect image
    // (rounded to 8 bits, as the stage stores them) into its textures.
    void Load(int renderW, int renderH, int outW, int outH, const State& s, const Image& fx8, const Image& atlas8)
    {
        ASSERT_TRUE(stage.PrepareDebris(renderW, renderH, outW, outH));
        const auto& set = stage.Textures().state[stage.Index()];
        for (int k = 0; k < 4; ++k) {
            const Image im = StateImage(s, k);
            glBindTexture(GL_TEXTURE_2D, set[k].Texture());
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, debrisref::kPieces, 1, GL_RGBA, GL_FLOAT, im.px.data());
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, stage.Textures().atlas[stage.Index()].Texture());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, atlas8.width, atlas8.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        Bytes(atlas8).data());
        glBindTexture(GL_TEXTURE_2D, stage.TargetTexture());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fx8.width, fx8.height, GL_RGBA, GL_UNSIGNED_BYTE, Bytes(fx8).data());
        glBindTexture(GL_TEXTURE_2D, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }

    // The stage's own draw into a float target, over a viewport that starts
    // at (x0, y0) of a larger target, read back over that viewport.
    Image StageDraw(int row, int w, int h, int x0 = 0, int y0 = 0)
    {
        ffglex::FramebufferTexture* target = Target(w + x0, h + y0, GL_RGBA32F);
        Image all;
        {
            ffglex::ScopedFramebufferBinding bind(target->FramebufferId(), ffglex::restorePrevious);
            stage.DrawPieces(quad, row, 1.0f / 60.0f, fx::Viewport{x0, y0, w, h});
        }
        all = Read(*target);
        Image out(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.At(x, y) = all.At(x + x0, y + y0);
        return out;
    }

    fx::DebrisStage stage;
};

TEST_F(DebrisStageDraw, WithoutLivingPiecesTheOutputIsTheEffectImageClamped)
{
    const int w = 80, h = 48;
    // An effect image whose colour exceeds its alpha in places.
    Image fx8(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            fx8.At(x, y) = {((x * 7) % 256) / 255.0f, ((y * 5) % 256) / 255.0f, 1.0f, ((x + y) % 256) / 255.0f};
    State s{};
    s[5] = Live(0.5f, 0.04f, 0.0f, 0.0f, 0.0f, 0.05f, 0.0f);  // dead, on the floor: no shadow
    Load(w, h, w, h, s, fx8, To8Bit(Picture(384, 256, 1)));
    const Image got = StageDraw(9, w, h);
    Image want = fx8;
    for (Px& p : want.px) {
        p.r = std::min(p.r, p.a);
        p.g = std::min(p.g, p.a);
        p.b = std::min(p.b, p.a);
    }
    EXPECT_TRUE(passtest::ImagesNear(got, want, 1e-6f, 0.0f));
}

// Every piece alive, spread over the frame, near the floor, in front and
// behind, fast and slow, early and late in life.
State BusyScene(int row, unsigned seed)
{
    const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    State s{};
    for (int i = 0; i < debrisref::kPieces; ++i) {
        const float y = i % 5 == 0 ? 0.03f + 0.1f * U(rng) : U(rng);
        Piece& p = s[i];
        p.s[0] = {U(rng) * 1.1f - 0.05f, y, (U(rng) - 0.5f) * 3.0f, (U(rng) - 0.5f) * 3.0f};
        p.s[1] = {0.02f + 0.98f * U(rng), m.mG, U(rng) * 6.3f, (U(rng) - 0.5f) * 4.0f};
        p.s[2] = {(m.mSizeMin + (m.mSizeMax - m.mSizeMin) * U(rng)) * (1.0f + 3.0f * U(rng)), U(rng) * 97.0f, 0.0f,
                  0.6f + 0.8f * U(rng)};
        p.s[3] = {(U(rng) - 0.4f) * 1.6f, 0.0f, U(rng) * 6.3f, 0.0f};
    }
    return s;
}

TEST_F(DebrisStageDraw, TiledDrawEqualsThePlainLoopOnBusyScenes)
{
    struct Case {
        int row;
        int renderW, renderH, outW, outH, x0, y0;
    };
    // Output sizes that leave partial tiles at the right and top edges.
    const Case cases[] = {
        {0, 150, 90, 150, 90, 0, 0},  {1, 150, 90, 150, 90, 0, 0}, {2, 150, 90, 150, 90, 0, 0},
        {3, 120, 72, 150, 90, 0, 0},  // scaled render: the draw brings it back to the output
        {4, 150, 90, 150, 90, 3, 5},  // the host's viewport does not start at the origin
        {5, 150, 90, 150, 90, 0, 0},  {6, 150, 90, 150, 90, 0, 0}, {7, 150, 90, 150, 90, 0, 0},
        {8, 150, 90, 150, 90, 0, 0},  {9, 90, 150, 90, 150, 0, 0},  // portrait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        const State s = BusyScene(c.row, 100 + c.row);
        const Image fx8 = To8Bit(Picture(c.renderW, c.renderH, c.row, 0.0f));
        const Image atlas8 = To8Bit(Picture(384, 256, 7 + c.row, 0.3f));
        Load(c.renderW, c.renderH, c.outW, c.outH, s, fx8, atlas8);
        const float aspect = stage.Aspect();
        const Image tiled = StageDraw(c.row, c.outW, c.outH, c.x0, c.y0);
        // The plain loop reads the stage's own textures.
        const auto& set = stage.Textures().state[stage.Index()];
        const GLuint sources[6] = {stage.TargetTexture(), stage.Textures().atlas[stage.Index()].Texture(),
                                   set[0].Texture(),      set[1].Texture(),
                                   set[2].Texture(),      set[3].Texture()};
        const Image plain = PlainDraw(c.row, sources, c.outW, c.outH, aspect, stage.Time());
        EXPECT_TRUE(passtest::ImagesNear(tiled, plain, 1.0f / 255.0f, 0.0f));
        std::string where;
        EXPECT_TRUE(ValidPremultiplied(tiled, where)) << where;

        // Busy: pieces change much of the picture; yet the bins leave most
        // pieces out of most tiles.
        const Image bins = Read(stage.Bins());
        double listed = 0.0;
        for (const Px& t : bins.px)
            for (float word : {t.r, t.g, t.b, t.a})
                listed += static_cast<double>(std::bitset<32>(static_cast<unsigned>(word)).count());
        EXPECT_LT(listed / static_cast<double>(bins.px.size()), 48.0) << "pieces per tile";
        Image bare = Image(c.outW, c.outH);
        for (int y = 0; y < c.outH; ++y)
            for (int x = 0; x < c.outW; ++x) {
                Px f = fx8.Sample(bare.U(x), bare.V(y));
                f.r = std::min(f.r, f.a);
                f.g = std::min(f.g, f.a);
                f.b = std::min(f.b, f.a);
                bare.At(x, y) = f;
            }
        int touched = 0;
        for (size_t k = 0; k < plain.px.size(); ++k)
            touched += std::fabs(plain.px[k].a - bare.px[k].a) + std::fabs(plain.px[k].r - bare.px[k].r) > 2e-3f;
        EXPECT_GT(touched, static_cast<int>(plain.px.size() / 20));
    }
}

// The bins the stage makes from its piece reach pass are the bins of the
// binning that works out every piece's reach at every tile itself, bit for
// bit, for every material: so the tiled draw visits the same pieces.
TEST_F(DebrisStageDraw, BinsFromThePieceReachPassEqualBinsWorkedOutPerTile)
{
    struct Case {
        int renderW, renderH, outW, outH;
    };
    const Case sizes[] = {
        {150, 90, 150, 90},    // partial tiles at the right and top edges
        {120, 72, 333, 187},   // a scaled render; pieces smaller than a tile
        {90, 150, 90, 150},    // portrait
        {120, 72, 6200, 40},   // more than 384 tiles across: the bins apart from the atlas
    };
    const std::string inlineSource = fx::DebrisDrawSource(0, fx::DebrisLoop::BinningInline);
    ffglex::ShaderProgram* perTile = Program(inlineSource);
    ASSERT_NE(perTile, nullptr);
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row)
        for (const Case& c : sizes) {
            SCOPED_TRACE("row " + std::to_string(row) + ", output " + std::to_string(c.outW) + "x" +
                         std::to_string(c.outH));
            State s = BusyScene(row, 300 + row);
            // Dead pieces, pieces alive without a shadow, pieces on the
            // shadow's height limit.
            for (int i = 0; i < debrisref::kPieces; i += 7)
                s[i].s[1].r = 0.0f;
            for (int i = 3; i < debrisref::kPieces; i += 11)
                s[i].s[1].r = 0.0005f;
            for (int i = 5; i < debrisref::kPieces; i += 13)
                s[i].s[0].g = 0.23f;
            Load(c.renderW, c.renderH, c.outW, c.outH, s, To8Bit(Picture(c.renderW, c.renderH, row, 0.0f)),
                 To8Bit(Picture(384, 256, 7 + row, 0.3f)));
            StageDraw(row, c.outW, c.outH);
            const Image bins = Read(stage.Bins());

            const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
            const auto& set = stage.Textures().state[stage.Index()];
            const float aspect = stage.Aspect();
            const Image want = Run(*perTile, bins.width, bins.height,
                                   {{"s0Tex", set[0].Texture()},
                                    {"s1Tex", set[1].Texture()},
                                    {"s2Tex", set[2].Texture()},
                                    {"s3Tex", set[3].Texture()}},
                                   [&](ffglex::ShaderProgram& prog) {
                                       fx::SetDrawUniforms(prog, m, aspect, stage.Time(), 1.0f / 60.0f);
                                       prog.SetUniform("tileUV", 16.0f / c.outW, 16.0f / c.outH);
                                       prog.SetUniform("pixelUV", 1.0f / c.outW, 1.0f / c.outH);
                                       prog.SetUniform("binOutline", fx::DebrisStage::kShapeOutline[m.mShape]);
                                       prog.SetUniform("binStretch", m.mShape == 3 ? 1.0f : 0.0f);
                                   });
            ASSERT_EQ(bins.px.size(), want.px.size());
            // The output's tiles; the texels beyond them (the bins have the
            // atlas's size where the tiles fit into it) hold no piece.
            const int tilesX = (c.outW + 15) / 16, tilesY = (c.outH + 15) / 16;
            int listed = 0, differ = 0, beyond = 0;
            for (int y = 0; y < bins.height; ++y)
                for (int x = 0; x < bins.width; ++x) {
                    const Px& a = bins.At(x, y);
                    const Px& b = want.At(x, y);
                    if (x >= tilesX || y >= tilesY) {
                        beyond += a.r != 0.0f || a.g != 0.0f || a.b != 0.0f || a.a != 0.0f;
                        continue;
                    }
                    differ += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
                    for (float word : {a.r, a.g, a.b, a.a})
                        listed += static_cast<int>(std::bitset<32>(static_cast<unsigned>(word)).count());
                }
            EXPECT_EQ(differ, 0) << "tiles whose bins differ";
            EXPECT_EQ(beyond, 0) << "texels beyond the output's tiles with a piece";
            EXPECT_GT(listed, 0) << "no piece binned: the scene tests nothing";
        }
}

// The gas's tiled draw reads what does not depend on the pixel from the
// piece pass's rows; the same tiled draw working out every piece at every
// pixel, as before the rows, draws the same floats, bit for bit: pieces
// young and old, blurred and still, in front and behind, dead, and near the
// end of their life.
TEST_F(DebrisStageDraw, GasFromThePiecePassEqualsTheGasWorkedOutPerPixel)
{
    const int row = 5;
    ASSERT_EQ(fx::kDebrisMaterials[row].mShape, 4) << "the gas's row";
    const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
    programs.emplace_back();
    ffglex::ShaderProgram& perPixel = programs.back();
    ASSERT_TRUE(perPixel.Build(fx::kDebrisTileVS, fx::WithDefines(fx::DebrisDrawSource(4, fx::DebrisLoop::TileBins).c_str(),
                                                                  "#define FX_DEBRIS_GAS_PER_PIXEL 1\n")));
    struct Case {
        unsigned seed;
        int renderW, renderH, outW, outH;
    };
    const Case cases[] = {
        {11, 150, 90, 150, 90},
        {12, 120, 72, 150, 90},  // scaled render
        {13, 90, 150, 90, 150},  // portrait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        State s = BusyScene(row, c.seed);
        for (int i = 0; i < debrisref::kPieces; i += 9)
            s[i].s[1].r = 0.0f;  // dead
        for (int i = 4; i < debrisref::kPieces; i += 10)
            s[i].s[0].b = s[i].s[0].a = 0.0f;  // still: no blur
        for (int i = 6; i < debrisref::kPieces; i += 8)
            s[i].s[1].r = 0.004f + 0.002f * static_cast<float>(i % 5);  // melting into the end blob
        const Image fx8 = To8Bit(Picture(c.renderW, c.renderH, c.seed, 0.0f));
        Load(c.renderW, c.renderH, c.outW, c.outH, s, fx8, To8Bit(Picture(384, 256, 7 + c.seed, 0.3f)));
        const Image fromPass = StageDraw(row, c.outW, c.outH);

        // The stage's draw again, then the tiles with pieces drawn over it
        // with the gas worked out at every pixel.
        ffglex::FramebufferTexture* target = Target(c.outW, c.outH, GL_RGBA32F);
        {
            ffglex::ScopedFramebufferBinding bind(target->FramebufferId(), ffglex::restorePrevious);
            stage.DrawPieces(quad, row, 1.0f / 60.0f, fx::Viewport{0, 0, c.outW, c.outH});
            const auto& set = stage.Textures().state[stage.Index()];
            const fx::DebrisDrawUniforms u(perPixel);
            fx::PassBinding pass(perPixel, {{u.fxTex, stage.TargetTexture()},
                                            {u.atlasTex, stage.Textures().atlas[stage.Index()].Texture()},
                                            {u.s0Tex, set[0].Texture()},
                                            {u.s1Tex, set[1].Texture()},
                                            {u.s2Tex, set[2].Texture()},
                                            {u.s3Tex, set[3].Texture()},
                                            {u.binTex, stage.Bins().Texture()}});
            u.Set(m, stage.Aspect(), stage.Time(), 1.0f / 60.0f);
            const int columns = stage.Bins().Width(), tiles = columns * stage.Bins().Height();
            u.tileUV.Set(16.0f / static_cast<float>(c.outW), 16.0f / static_cast<float>(c.outH));
            u.tileColumns.Set(columns);
            glBindVertexArray(quad.VertexArray());
            glDrawArraysInstanced(GL_TRIANGLES, 0, 6, tiles);
            glBindVertexArray(0);
        }
        const Image worked = Read(*target);
        EXPECT_TRUE(passtest::ImagesNear(fromPass, worked, 0.0f, 0.0f));
        int changed = 0;
        for (int y = 0; y < c.outH; ++y)
            for (int x = 0; x < c.outW; ++x)
                changed += std::fabs(worked.At(x, y).a - fx8.Sample(worked.U(x), worked.V(y)).a) > 2e-3f;
        EXPECT_GT(changed, c.outW * c.outH / 10) << "the gas changes much of the picture";
    }
}

}  // namespace
