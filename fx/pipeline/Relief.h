#pragma once
// The 3D looks' field gradients at field resolution: one pass with two
// outputs, the studio look's and the volume shading's, which the main pass
// reads at its pixel with one filtered read each instead of four samples of
// the mask field.
#include <GL/glew.h>

#include "fx/pipeline/PassUtil.h"
#include "fx/pipeline/Physics.h"
#include "gl/FramebufferTexture.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

// relief.glsl. Uniforms: maskField (newest), fieldTexel, gradScale,
// gradOffset (as the physics gradients pass's). Writes (gB, gL) to output 0
// and (7 gB + 1.2 gM, gL) to output 1, the gradients of the common
// library's 3D looks, per texel of the field widened by kMargin texels on
// every side: what a filtered read at the edge of the picture needs on its
// outer side. The margin is the physics gradients', so that their pass can
// write both textures beside its own.
extern const char kReliefFS[];

class Relief {
public:
    static constexpr int kMargin = kGradientMargin;

    bool Build();
    bool ProgramsShared() const { return SharedWithAnotherInstance({&program}); }
    // Makes both textures for a field of this size (plus the margins) unless
    // they are made; false when one cannot be made. They are made when a
    // look first needs them, not with the fields: 4 MB that frames without
    // a 3D look do without.
    bool EnsureTextures(int width, int height);
    bool HasTextures() const { return studio.FramebufferId() != 0 && volume.FramebufferId() != 0; }
    void ReleaseTextures();
    // Draws both from the newest mask field, unless the physics gradients
    // pass wrote them this frame (WrittenByGradients). False, with nothing
    // drawn, when the program or the textures are missing.
    bool Run(const ffglex::ScreenQuad& quad, GLuint maskField, float texelX, float texelY);
    void Release();

    // The textures for the physics gradients pass to write beside its own
    // (empty without textures, or switched off). Each frame's physics says
    // whether it wrote them (WrittenByGradients); when it did, this frame's
    // Run leaves out its pass.
    ReliefTargets Targets() const;
    void WrittenByGradients(bool written) { writtenByGradients = written; }
    // Whether the last Run found its textures written by the gradients pass.
    bool LastWrittenByGradients() const { return lastWrittenByGradients; }
    void WriteWithGradients(bool on) { writeWithGradients = on; }

    // GL_RGBA32F, with the margins: (gB, gL), read as studioRelief.
    const ffglex::FramebufferTexture& Studio() const { return studio; }
    // GL_RGBA32F, with the margins: (7 gB + 1.2 gM, gL), read as volumeRelief.
    const ffglex::FramebufferTexture& Volume() const { return volume; }

private:
    ffglex::ShaderProgram program;
    ffglex::Uniform maskFieldU, fieldTexelU, gradScaleU, gradOffsetU;
    ffglex::FramebufferTexture studio, volume;
    // Both textures attached as colour 0 and 1.
    GLuint together = 0;
    bool writeWithGradients = true;
    bool writtenByGradients = false;  // this frame, by the physics gradients pass
    bool lastWrittenByGradients = false;
};

}  // namespace fx
