/*
 * Gathers the plugin's parameters into one plain struct, so that the passes of a frame work from
 * the same numbers. Three small helpers decide what a missing or non-finite parameter turns into,
 * and Read picks one of them per member. The fallback passed in is the member's own initial value,
 * taken from the fresh struct just before it is overwritten.
 */
#include "fx/pipeline/FrameParams.h"

#include <cmath>

namespace fx {

namespace {

// The parameter's value, or the fallback when it is missing or not finite.
float ValueOr(const std::shared_ptr<ffglqs::Param>& param, float fallback)
{
    return param && std::isfinite(param->GetValue()) ? param->GetValue() : fallback;
}

// The option the parameter selects (OptionIndex), or the fallback when it is
// missing or not finite.
float OptionOr(const std::shared_ptr<ffglqs::Param>& param, float fallback)
{
    // The finite test comes first, so OptionIndex is not handed a NaN or an infinity.
    return param && std::isfinite(param->GetValue()) ? ffglqs::OptionIndex(param->GetValue()) : fallback;
}

// The parameter's value as it is, or the fallback when it is missing.
float RawValueOr(const std::shared_ptr<ffglqs::Param>& param, float fallback)
{
    return param ? param->GetValue() : fallback;
}

}  // namespace

FrameParams FrameParams::Read(const ffglqs::Plugin& plugin, const std::string& volumeParam)
{
    FrameParams p;
    const auto scope = plugin.GetParam("Scope");
    const auto sens = plugin.GetParam("Motion_Sens");
    const auto decay = plugin.GetParam("Motion_Decay");
    const auto renderScale = plugin.GetParam("Render_Scale");
    p.maskSource = OptionOr(plugin.GetParam("Mask_Source"), p.maskSource);
    p.hasScope = scope != nullptr;
    p.scope = OptionOr(scope, p.scope);
    p.lumaKey = ValueOr(plugin.GetParam("Luma_Key"), p.lumaKey);
    p.edgeSmooth = ValueOr(plugin.GetParam("Edge_Smooth"), p.edgeSmooth);
    p.motionSens = ValueOr(sens, p.motionSens);
    p.motionDecay = ValueOr(decay, p.motionDecay);
    p.motionMode = OptionOr(plugin.GetParam("Motion_Mode"), p.motionMode);
    p.motion = ValueOr(plugin.GetParam("Motion"), p.motion);
    // The same two parameters as for the motion pass, read again for other fallbacks: without
    // "Motion_Sens", motionSens stays 0.5 while revealSens stays 0.6.
    p.revealSens = ValueOr(sens, p.revealSens);
    p.revealDecay = ValueOr(decay, p.revealDecay);
    p.inertia = ValueOr(plugin.GetParam("Inertia"), p.inertia);
    const auto delay = plugin.GetParam("Delay");
    // Stricter than hasScope and hasRenderScale, which only ask whether the parameter exists: a
    // "Delay" that is not finite counts as absent.
    p.hasDelay = delay && std::isfinite(delay->GetValue());
    p.delay = ValueOr(delay, p.delay);
    p.debris = ValueOr(plugin.GetParam("Debris"), p.debris);
    p.material = OptionOr(plugin.GetParam("Material"), p.material);
    p.collide = ValueOr(plugin.GetParam("Collide"), p.collide);
    p.ground = ValueOr(plugin.GetParam("Ground"), p.ground);
    p.hasRenderScale = renderScale != nullptr;
    p.renderScale = OptionOr(renderScale, p.renderScale);
    p.studio3D = RawValueOr(plugin.GetParam("Studio_3D"), p.studio3D);
    // An empty name means the caller has no volume parameter, and volume3D keeps its 1.0.
    if (!volumeParam.empty())
        p.volume3D = RawValueOr(plugin.GetParam(volumeParam), p.volume3D);
    return p;
}

}  // namespace fx
