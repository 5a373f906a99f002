/*
 * Collects an effect's features, adds the common parameters and assembles the shader sources. A
 * concrete effect's constructor sets its fields, calls the Enable functions and adds its own
 * parameters, then calls SetupEffect once. SetupEffect looks at what is already there to decide
 * which parameters and sources to add, so a feature enabled after it gets no source.
 * ComposeMainPrograms builds the main program, its variants and the block pass from the kept
 * effect text, and can run again with another relief setting.
 */
#include "fx/FXBase.h"

#include <algorithm>

#include "fx/ShaderAssembly.h"

namespace fx {

using ffglqs::ParamOption;
using ffglqs::ParamRange;

FXBase::FXBase() : ffglqs::Effect(false)
{
    SetMinInputs(1);
    SetMaxInputs(1);
}

FXBase::~FXBase() = default;

void FXBase::EnableState(float scale, int iterations)
{
    stateEnabled = true;
    stateScale = scale;
    // A count of 0 or less is stored as 1.
    stateIterations = std::max(1, iterations);
}

void FXBase::EnableHistory(int count, float scale, float delay)
{
    // A count outside 0 to 4 is taken at the nearest end: 6 stores 4, and -1 stores 0.
    echoCount = std::clamp(count, 0, 4);
    echoScale = scale;
    echoDelay = delay;
}

void FXBase::EnablePre(float scale, double maxPixels, int fixedWidth, int fixedHeight)
{
    preEnabled = true;
    preScale = scale;
    preMaxPixels = maxPixels;
    preFixedWidth = fixedWidth;
    preFixedHeight = fixedHeight;
}

void FXBase::SetupEffect(const std::string& effectSource, bool make3D_, int ownMaterial_, int scopeKind)
{
    ownMaterial = std::clamp(ownMaterial_, 0, 9);
    make3D = make3D_;

    // Effects that own "Motion_Sens" own their motion controls; every other
    // effect gets the generic block and the motion reveal.
    if (!GetParam("Motion_Sens")) {
        // The reveal is switched on only here, together with its parameters. An effect that brings
        // its own Motion_Sens has to set motionEnabled itself.
        revealEnabled = true;
        AddParam(ParamOption::Create("Motion_Mode", {"No Motion", "Motion"}, 0));
        AddParam(ParamRange::Create("Motion", 1.0f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
        motionEnabled = true;
    }

    // An effect that reads the physics field itself rides the body on its own.
    genericInertia = effectSource.find("bodyVel") == std::string::npos &&
                     effectSource.find("inertia") == std::string::npos;

    if (make3D)
        AddParam(ParamRange::Create("Studio_3D", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Debris", 0.35f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Collide", 1.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Ground", 1.0f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Material",
                                 {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire",
                                  "Light", "Sparks", "Sand Dust", "Digital"},
                                 0));
    AddParam(ParamRange::Create("Edge_Smooth", 0.8f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Inertia", 1.0f, {0.0f, 2.0f}));
    // Scope kind 2 starts at Full Frame and other kinds at Person. In the next line kind 1 starts
    // at Luma Key and other kinds at alpha.
    AddParam(ParamOption::Create("Scope", {"Full Frame", "Person"}, scopeKind == 2 ? 0 : 1));
    AddParam(ParamOption::Create("Mask_Source", {"Alpha (QelAlpha)", "Luma Key"}, scopeKind == 1 ? 1 : 0));
    AddParam(ParamRange::Create("Luma_Key", 0.12f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));

    // The host shows names with spaces; the names stay the uniform names.
    for (size_t i = 0; i < GetParams().size(); ++i) {
        // Works on a copy, so the uniform name is untouched: Motion_Sens is shown as "Motion
        // Sens". The loop comes after the last AddParam and so covers the effect's own parameters
        // too.
        std::string display = GetParams()[i]->GetName();
        std::replace(display.begin(), display.end(), '_', ' ');
        SetParamDisplayName(static_cast<uint32_t>(i), display, false);
    }

    // Stored before ComposeMainPrograms, which takes the text from here on this call and on later
    // ones.
    composedSource = effectSource;
    textShadesVolume = effectSource.find("vol3D") != std::string::npos;
    ComposeMainPrograms(true);
    if (preEnabled)
        preSource = fx::AssemblePreSource(effectSource);
    if (stateEnabled)
        stateSource = fx::AssembleStateSource(effectSource);
}

void FXBase::ComposeMainPrograms(bool reliefFields)
{
    fx::ShaderSwitches switches;
    switches.genericInertia = genericInertia;
    switches.make3D = make3D;
    switches.revealEnabled = revealEnabled;
    switches.brandEnabled = brandEnabled;
    switches.reliefFields = reliefFields;
    SetFragmentShader(fx::AssembleEffectSource(composedSource, switches));
    // Without a block source the text stays empty, the variants are composed without a block path
    // and no block pass source is made.
    const std::string blockText =
        blockSource.empty() ? std::string() : fx::BlockEffectText(composedSource, blockSource);
    mainVariants.Compose(composedSource, switches, !volumeParam.empty(), blockText);
    if (!blockText.empty())
        blockPassSource = fx::AssembleBlockPassSource(blockText);
}

}  // namespace fx
