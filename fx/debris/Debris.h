#pragma once
// The debris stage: 96 pieces that break off the moving outline of the
// effect's picture, fly, collide and settle. Its state lives in four 96 x 1
// float textures per set (two sets, ping-pong); each frame a simulation pass
// with four outputs writes the new set, the atlas pass keeps each new
// piece's picture, and the draw composes the pieces with the effect image
// into the host's framebuffer. The draw bins the pieces into 16 x 16 pixel
// screen tiles first, so that every pixel visits only the pieces that can
// touch it; for the gas a piece pass (a column per piece) works out first
// what its draw reads of each piece.
#include <GL/glew.h>

#include <initializer_list>

#include "fx/debris/DebrisMaterials.h"
#include "fx/pipeline/PassUtil.h"
#include "fx/pipeline/SharedTargets.h"
#include "gl/ScopedBindings.h"
#include "gl/ShaderProgram.h"

namespace fx {

// What a frame hands the stage: parameters and the pipeline's fields.
struct DebrisFrame {
    float amount = 0.0f;   // "Debris"
    float collide = 1.0f;  // "Collide"
    float ground = 1.0f;   // "Ground"
    float inertia = 1.0f;  // "Inertia"
    int row = 0;           // material row (DebrisMaterialRow)
    float frameDt = 1.0f / 60.0f;
    bool useMotion = false;
    GLuint physTex = 0;      // newest physTex: rg body velocity
    GLuint maskField = 0;    // newest maskField
    GLuint motionField = 0;  // newest motionField; read only with useMotion
};

// The ten state and atlas textures, in the order they are made.
struct DebrisTextures {
    ffglex::FramebufferTexture state[2][4];  // [set][stage]: S0..S3, GL_RGBA32F, 96 x 1
    ffglex::FramebufferTexture atlas[2];     // GL_RGBA8, 384 x 256
    // Per set, a framebuffer with S0..S3 as colour attachments 0 to 3, so
    // that one pass writes the whole new state; 0 where it could not be
    // made (the four passes then run one by one).
    GLuint wholeState[2] = {0, 0};

    bool Complete() const;
    void Release();
};

using MakeTargetFn = bool (*)(ffglex::FramebufferTexture&, int, int, GLenum);

// The uniforms of the simulation program, located once after it is built.
struct DebrisSimUniforms {
    ffglex::Uniform fxTex, s0Tex, s1Tex, s2Tex, s3Tex, physTex, fieldTex, motionTex;
    ffglex::Uniform useMotion, mSizeBy, mRest, mFric, mCollide, mFloor;
    ffglex::Uniform dt, amount, inertia, seed, stage, aspect;
    ffglex::Uniform mG, mTau, mInherit, mPop, mSpin, mLife, mSizeMin, mSizeMax, mSpawn, mDrip, mTurb;

    DebrisSimUniforms() = default;
    explicit DebrisSimUniforms(ffglex::ShaderProgram& program);

    // The values of a frame: the material row, the frame's values ("Collide"
    // scaled by the row's collideScale), its seed and the render aspect.
    // Each pass sets `stage` itself.
    void Set(const DebrisMaterial& mat, const DebrisFrame& frame, float aspect, float seed) const;
};

// The uniforms of the atlas program.
struct DebrisAtlasUniforms {
    ffglex::Uniform fxTex, prevAtlas, s0Tex, s2Tex, aspect;

    DebrisAtlasUniforms() = default;
    explicit DebrisAtlasUniforms(ffglex::ShaderProgram& program);
};

// The uniforms of the draw program's variants (the binning pass, the draw
// without pieces and the tiled draw of each shape). Each variant leaves out
// what its code does not read, so every one is optional.
struct DebrisDrawUniforms {
    ffglex::Uniform fxTex, atlasTex, s0Tex, s1Tex, s2Tex, s3Tex, binTex, reachTex;
    ffglex::Uniform aspect, ptime, lastDt;
    ffglex::Uniform mLife, mStretch, mExpand, mTwinkle, mAdditive, mQuant, mFlutA, mFlutW;
    ffglex::Uniform tileUV, pixelUV, tileColumns, tileCount, binOutline, binStretch;

    DebrisDrawUniforms() = default;
    explicit DebrisDrawUniforms(const ffglex::ShaderProgram& program);

    // The values every variant of the draw reads from the material and the frame.
    void Set(const DebrisMaterial& mat, float aspect, float ptime, float frameDt) const;
};

// The same values set into the current program by name, for code that builds
// a debris program of its own and sets it once.
void SetSimUniforms(ffglex::ShaderProgram& program, const DebrisMaterial& mat, const DebrisFrame& frame,
                    float aspect, float seed);
void SetDrawUniforms(ffglex::ShaderProgram& program, const DebrisMaterial& mat, float aspect, float ptime,
                     float frameDt);

// Makes the ten textures (set 0, then set 1; S0..S3 then the atlas) and
// clears them to zero, then each set's whole-state framebuffer. When a
// texture cannot be made all ten are released, so that the next attempt
// starts from nothing.
bool MakeDebrisTextures(DebrisTextures& textures, MakeTargetFn make = MakeTarget);

class DebrisStage {
public:
    static constexpr int kPieces = 96;
    static constexpr int kAtlasWidth = 384, kAtlasHeight = 256;
    static constexpr int kTile = 16;  // screen tile side in output pixels
    // Rows of the piece pass: what the bins test, then what the gas's draw
    // reads of each piece that does not depend on the pixel.
    static constexpr int kPieceRows = 7;

    static constexpr int kShapes = 9;  // draw programs, one per material shape
    static constexpr int kGasShape = 4;  // the one shape whose draw reads the piece pass

    // Per shape, the radius in the piece's own units beyond which the draw
    // finds a coverage below its cut of 0.001 (so skips the piece), for the
    // bins; 0 where none is worked out (the light's halo and the spark's
    // streak reach far, the digital square moves to its grid). Fragment:
    // the blob's radius is at most 0.72 + 0.14 + 0.08. Solid: 0.82 at the
    // polygon's corners. Leaf: |x| < 0.42 and |y| <= 1. Drop: 1 along its
    // stretched axes. Gas: 2; at 2 from the centre the lobes (centres 0.45
    // and 0.4 out) give at most 0.32 (e^-8.8 + 0.7 e^-7.2 + 0.6 e^-8.96) <
    // 2.4e-4 and the end blob 0.35 x 0.85 e^-6.4 < 5e-4, 7.3e-4 together,
    // and growth, depth and fade only lower it. Its reach circle is up to
    // 2.7 times that for a young piece (mExpand 2.2). Grain: 1.
    static constexpr float kShapeOutline[kShapes] = {0.94f, 0.82f, 1.09f, 1.0f, 2.0f, 0.0f, 0.0f, 1.0f, 0.0f};

    // Builds every program (the draw program of every shape) and runs the
    // stage once over stand-ins with a material of each shape, so that the
    // renderer's compile at a program's first draw happens here and no frame
    // compiles anything; what the run made is released again. False when a
    // program fails: the stage then stays off until Release. The viewport and
    // the current program are restored.
    bool Build(const ffglex::ScreenQuad& quad);

    // Makes what is missing for a render size and an output size (the host
    // viewport the draw fills), the programs too when Build did not run;
    // false when the stage cannot run this frame. After a program failed to
    // build it stays off until Release.
    bool PrepareDebris(int width, int height, int outputWidth, int outputHeight);

    // The target the main pass renders into (valid after PrepareDebris).
    GLuint TargetFramebuffer() const;
    GLuint TargetTexture() const;

    // Simulation, atlas and draw. The draw goes into the framebuffer that is
    // bound when called, over `output`, which it leaves as the viewport.
    void RenderDebris(const ffglex::ScreenQuad& quad, const DebrisFrame& frame, const Viewport& output);

    // The second half of RenderDebris: bins the newest set into screen tiles
    // and draws it with the effect image into the framebuffer bound now, over
    // `output`; with `capture`, the atlas capture of the newest set too
    // (drawn with the bins).
    void DrawPieces(const ffglex::ScreenQuad& quad, int row, float frameDt, const Viewport& output,
                    bool capture = false);

    // Every program, texture and the shared target; the stage can be
    // prepared again. The clock, frame count and set index are kept.
    void Release();

    // Sources of the programs (tests replace them to see a build fail).
    const char* simSource = nullptr;    // null: kDebrisSimFS
    const char* atlasSource = nullptr;  // null: kDebrisAtlasFS
    const char* drawSource = nullptr;   // null: kDebrisDrawFS

    // Inspection.
    const DebrisTextures& Textures() const { return textures; }
    const ffglex::FramebufferTexture& Bins() const { return bins; }
    const ffglex::FramebufferTexture& Reach() const { return reach; }
    int Index() const { return debrisIndex; }
    int Width() const { return debrisSize[0]; }
    int Height() const { return debrisSize[1]; }
    float Time() const { return debrisTime; }
    float Aspect() const;  // of the render size
    int Frame() const { return debrisFrame; }
    bool Failed() const { return debrisFailed; }
    bool ProgramsBuilt() const;
    const SharedTargetRef& Target() const { return debrisTarget; }

private:
    bool BuildPrograms();
    void ReleasePrograms();
    void Simulate(const ffglex::ScreenQuad& quad, const DebrisFrame& frame, const DebrisMaterial& mat, float aspect,
                  float seed);
    // The atlas of the newest set, into `framebuffer` (which has it as colour
    // attachment 0) or, with 0, into its own.
    void Capture(const ffglex::ScreenQuad& quad, float aspect, GLuint framebuffer);
    // Attaches the bins to binFramebuffer as colour attachment 1, with the
    // newest atlas as attachment 0 when `besideAtlas`; false when that is not
    // complete.
    bool AttachBins(bool besideAtlas);
    void ReleaseBins();

    void LocateUniforms();

    ffglex::ShaderProgram debrisSimProgram, debrisAtlasProgram;
    ffglex::ShaderProgram debrisDrawProgram[kShapes];  // per shape
    ffglex::ShaderProgram reachProgram, binProgram, emptyProgram;
    DebrisSimUniforms simUniforms;
    DebrisAtlasUniforms atlasUniforms;
    DebrisDrawUniforms drawUniforms[kShapes], reachUniforms, binUniforms, emptyUniforms;
    bool debrisFailed = false;
    SharedTargetRef debrisTarget;
    DebrisTextures textures;
    ffglex::FramebufferTexture reach;  // GL_RGBA32F, kPieces x kPieceRows: the piece pass
    // One texel per screen tile: a bit per piece, 24 a channel; the atlas's
    // size where the tiles fit into it.
    ffglex::FramebufferTexture bins;
    GLuint binFramebuffer = 0;  // the bins as colour attachment 1, the atlas beside them
    int tilesX = 0, tilesY = 0;
    int outputSize[2] = {0, 0};
    int debrisIndex = 0;
    int debrisSize[2] = {0, 0};
    float debrisTime = 0.0f;
    int debrisFrame = 0;
};

}  // namespace fx
