/*
 * Gives resource bits their printable names, and looks up the uniforms the pipeline sets on
 * programs made from an effect's text.
 */
#include "fx/pipeline/Stages.h"

namespace fx {

const char* ResourceName(Resources bit)
{
    // Names stand in bit order: kMotion is 1u << 2 and so answers kNames[2], "motion". Raising
    // kCount without adding a name leaves a null entry at the end.
    static const char* const kNames[res::kCount] = {
        "input",    "mask",         "motion",       "physics",    "inertia",  "reveal",
        "past frames", "pre",       "state",        "block values", "main target", "output",
        "previous interval", "frame interval", "bar clock before the wrap", "bar clock",
        "inertia cells", "relief",
    };
    for (int i = 0; i < res::kCount; ++i)
        if (bit == (1u << i))
            return kNames[i];
    return "?";
}

void EffectUniforms::Locate(const ffglex::ShaderProgram& program)
{
    // Stored under the input's own index, the one Bind uses to find the sampler again.
    for (const MainInputSlot& slot : kMainInputs)
        samplers[static_cast<size_t>(slot.input)] = program.Find(slot.sampler);
    maxUV = program.Find("maxUV");
    fieldTexel = program.Find("fieldTexel");
    resolution = program.Find("resolution");
    beatClock = program.Find("beatClock");
    inertiaPre = program.Find("fxInertiaPre");
    blockOrigin = program.Find("fxBlockOrigin");
    blockTexels = program.Find("fxBlockTexels");
    echoAge = program.Find("echoAge");
    echoCount = program.Find("echoCount");
    preTexel = program.Find("preTexel");
    stateTexel = program.Find("stateTexel");
    stateDt = program.Find("stateDt");
    stateIter = program.Find("stateIter");
}

}  // namespace fx
