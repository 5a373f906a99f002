#pragma once
// The parameters a frame uses, read once at its start by their exact names.
// A parameter that does not exist, or whose value is not a finite number
// (the fields would carry it from frame to frame), takes the fallback of the
// pass that reads it: the member's initial value. The motion pass and the
// reveal read "Motion_Sens" and "Motion_Decay" with fallbacks of their own.
// The options ("Mask_Source", "Scope", "Motion_Mode", "Material",
// "Render_Scale") are read as the option their value selects
// (ffglqs::OptionIndex): what the host shows is what runs.
#include "quickstart/Plugin.h"

namespace fx {

struct FrameParams {
    // Mask field and stabilisation.
    float maskSource = 0.0f;  // "Mask_Source": 0 alpha, 1 luma key
    bool hasScope = false;    // whether "Scope" exists
    float scope = 1.0f;       // "Scope": below 0.5 "Full Frame"
    float lumaKey = 0.12f;    // "Luma_Key"
    float edgeSmooth = 0.8f;  // "Edge_Smooth"
    // Motion pass.
    float motionSens = 0.5f;   // "Motion_Sens"
    float motionDecay = 0.9f;  // "Motion_Decay"
    // Motion reveal.
    float motionMode = 0.0f;    // "Motion_Mode"
    float motion = 1.0f;        // "Motion"
    float revealSens = 0.6f;    // "Motion_Sens"
    float revealDecay = 0.92f;  // "Motion_Decay"
    // Body physics and debris.
    float inertia = 1.0f;  // "Inertia"
    // Past frames: "Delay" in seconds, when the effect has one with a number.
    bool hasDelay = false;
    float delay = 0.0f;
    // Debris.
    float debris = 0.0f;    // "Debris": amount
    float material = 0.0f;  // "Material": 0 "None", 1 "Auto", 2.. the presets
    float collide = 1.0f;   // "Collide"
    float ground = 1.0f;    // "Ground"
    // Render scale.
    bool hasRenderScale = false;  // whether "Render_Scale" exists
    float renderScale = 0.0f;     // "Render_Scale": 0 "Auto"

    // Effect program variants: the values exactly as the program's uniforms
    // get them, not a number included, because the choice of the program
    // must follow the program's own tests.
    float studio3D = 0.0f;  // "Studio_3D"
    float volume3D = 1.0f;  // the effect's volume amount, named by the caller

    static FrameParams Read(const ffglqs::Plugin& plugin, const std::string& volumeParam = std::string());

    // "Scope" missing or "Person".
    bool PersonScope() const { return !hasScope || ffglqs::OptionIndex(scope) != 0.0f; }
    // maskMode of the mask pass: 2 (everything) in "Full Frame" scope.
    float MaskMode() const { return PersonScope() ? maskSource : 2.0f; }
    // "Motion_Mode" is "Motion" and "Motion" is above 0.001.
    bool RevealRequested() const { return motionMode > 0.5f && motion > 0.001f; }
    // "Material" is not "None" and "Debris" is above 0.001.
    bool DebrisRequested() const { return ffglqs::OptionIndex(material) != 0.0f && debris > 0.001f; }
};

}  // namespace fx
