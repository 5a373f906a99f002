#include "fx/ShaderAssembly.h"

#include "fx/CommonLibrary.h"

#include <cstddef>

namespace fx {

// Not passed through GuardBuiltins, so the guards call the real built-ins.
const char kSafeMathFS[] = R"GLSL(
// ===== QelFX safe math =====
// Same results as the built-ins except at inputs that would give NaN or infinity.
float fxPow(float b, float e) { return pow(max(b, 1e-30), e); }
vec2 fxPow(vec2 b, vec2 e) { return pow(max(b, vec2(1e-30)), e); }
vec3 fxPow(vec3 b, vec3 e) { return pow(max(b, vec3(1e-30)), e); }
vec4 fxPow(vec4 b, vec4 e) { return pow(max(b, vec4(1e-30)), e); }
float fxSqrt(float x) { return sqrt(max(x, 0.0)); }
vec2 fxSqrt(vec2 x) { return sqrt(max(x, vec2(0.0))); }
vec3 fxSqrt(vec3 x) { return sqrt(max(x, vec3(0.0))); }
vec4 fxSqrt(vec4 x) { return sqrt(max(x, vec4(0.0))); }
float fxLog(float x) { return log(max(x, 1e-30)); }
vec3 fxLog(vec3 x) { return log(max(x, vec3(1e-30))); }
float fxLog2(float x) { return log2(max(x, 1e-30)); }
vec3 fxLog2(vec3 x) { return log2(max(x, vec3(1e-30))); }
float fxAtan(float y, float x) { return (abs(x) < 1e-20 && abs(y) < 1e-20) ? 0.0 : atan(y, x); }
float fxAtan(float y) { return atan(y); }
vec2 fxNormalize(vec2 v) { float l = length(v); return l > 1e-20 ? v / l : vec2(0.0); }
vec3 fxNormalize(vec3 v) { float l = length(v); return l > 1e-20 ? v / l : vec3(0.0, 0.0, 1.0); }
vec4 fxNormalize(vec4 v) { float l = length(v); return l > 1e-20 ? v / l : vec4(0.0); }
float fxSmoothstep(float a, float b, float x) {
    float d = b - a;
    float t = abs(d) < 1e-20 ? step(a, x) : clamp((x - a) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
vec2 fxSmoothstep(float a, float b, vec2 x) {
    return vec2(fxSmoothstep(a, b, x.x), fxSmoothstep(a, b, x.y));
}
vec3 fxSmoothstep(float a, float b, vec3 x) {
    return vec3(fxSmoothstep(a, b, x.x), fxSmoothstep(a, b, x.y), fxSmoothstep(a, b, x.z));
}
vec4 fxSmoothstep(float a, float b, vec4 x) {
    return vec4(fxSmoothstep(a, b, x.x), fxSmoothstep(a, b, x.y),
                fxSmoothstep(a, b, x.z), fxSmoothstep(a, b, x.w));
}
vec2 fxSmoothstep(vec2 a, vec2 b, vec2 x) {
    return vec2(fxSmoothstep(a.x, b.x, x.x), fxSmoothstep(a.y, b.y, x.y));
}
vec3 fxSmoothstep(vec3 a, vec3 b, vec3 x) {
    return vec3(fxSmoothstep(a.x, b.x, x.x), fxSmoothstep(a.y, b.y, x.y), fxSmoothstep(a.z, b.z, x.z));
}
vec4 fxSmoothstep(vec4 a, vec4 b, vec4 x) {
    return vec4(fxSmoothstep(a.x, b.x, x.x), fxSmoothstep(a.y, b.y, x.y),
                fxSmoothstep(a.z, b.z, x.z), fxSmoothstep(a.w, b.w, x.w));
}
)GLSL";

const char kWrapperFS[] = R"GLSL(
void main()
{
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;
#if FX_GENERIC_INERTIA
    if (Inertia > 0.0) {
        // Low-passed spring displacement: this frame's field when the
        // pipeline made it, else nine golden-angle taps around uv0.
        vec2 Dm;
        if (fxInertiaPre > 0.5) {
            Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        } else {
            vec2 acc = vec2(0.0);
            float ry = resolution.y / max(resolution.x, 1.0);
            for (int k = 0; k < 9; k++) {
                float ang = 2.39996 * float(k);
                float rad = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
                float w = k == 0 ? 2.0 : 1.0;
                acc += inertiaD(uv0 + vec2(cos(ang) * rad * ry, sin(ang) * rad)) * w;
            }
            Dm = acc / 10.0;
        }
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        // A body at rest must not jitter.
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif
    fxMainQel();
#if FX_MAKE_3D
    if (Studio_3D > 0.001) {
        fragColor = make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7);
    }
#endif
#if FX_MOTION_REVEAL
    if (Motion_Mode > 0.5 && Motion > 0.001) {
        float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
        fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion));
    }
#endif
#if FX_BRAND
    fragColor = brandScreen(fragColor, uv0);
#endif
}
)GLSL";

namespace {

const char kPreMainFS[] =
    "\nvoid main() { fragColor = clamp(fxPre(i_uv / maxUV), vec4(-65000.0), vec4(65000.0)); }\n";
const char kStateMainFS[] =
    "\nvoid main() { fragColor = clamp(fxState(i_uv / maxUV), vec4(0.0), vec4(65000.0)); }\n";

const char kVariantDeclarations[] =
    "vec2 fxUV;\n"
    "vec2 fxUV0;\n"
    "uniform sampler2D revealField;\n";

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void ReplaceFirst(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t pos = text.find(from);
    if (pos != std::string::npos) {
        text.replace(pos, from.size(), to);
    }
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::size_t pos = text.find(from);
    while (pos != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos = text.find(from, pos + to.size());
    }
}

void GuardPass(std::string& text, const std::string& name, const std::string& guarded) {
    std::size_t pos = text.find(name);
    while (pos != std::string::npos) {
        bool startsWord = true;
        if (pos > 0) {
            const char before = text[pos - 1];
            startsWord = !IsAsciiLetterOrDigit(before) && before != '.' && before != '_';
        }
        std::size_t next = pos + name.size();
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
            ++next;
        }
        const bool isCall = next < text.size() && text[next] == '(';
        if (startsWord && isCall) {
            text.replace(pos, name.size(), guarded);
            pos = text.find(name, pos + guarded.size());
        } else {
            pos = text.find(name, pos + 1);
        }
    }
}

std::string AssembleVariant(const std::string& effectSource, const char* define, const char* variantMain) {
    std::string effect = effectSource;
    ReplaceFirst(effect, "void main()", "void fxUnusedMainQel()");
    std::string guarded = GuardBuiltins(std::string(kCommonLibraryFS) + effect + variantMain);
    std::string source = define;
    source += kVariantDeclarations;
    source += kSafeMathFS;
    source += guarded;
    return source;
}

} // namespace

std::string GuardBuiltins(std::string text) {
    // Order matters: log2 is guarded before log, and the log pass then leaves
    // "log2(" alone because a digit follows the name.
    static const char* const kPasses[][2] = {
        {"smoothstep", "fxSmoothstep"},
        {"normalize", "fxNormalize"},
        {"sqrt", "fxSqrt"},
        {"pow", "fxPow"},
        {"atan", "fxAtan"},
        {"log2", "fxLog2"},
        {"log", "fxLog"},
    };
    for (const auto& pass : kPasses) {
        GuardPass(text, pass[0], pass[1]);
    }
    return text;
}

std::string DefinitionsBlock(const ShaderSwitches& switches) {
    std::string text;
    text += "#define FX_GENERIC_INERTIA ";
    text += switches.genericInertia ? "1\n" : "0\n";
    text += "#define FX_MAKE_3D ";
    text += switches.make3D ? "1\n" : "0\n";
    text += "#define FX_MOTION_REVEAL ";
    text += switches.revealEnabled ? "1\n" : "0\n";
    text += "#define FX_BRAND ";
    text += switches.brandEnabled ? "1\n" : "0\n";
    text += "vec2 fxUV;\n";
    text += "vec2 fxUV0;\n";
    text += "uniform sampler2D revealField;\n";
    text += "uniform sampler2D inertiaField;\n";
    text += "uniform float fxInertiaPre;\n";
    return text;
}

std::string PrepareEffectText(const std::string& effectSource) {
    std::string text = effectSource;
    ReplaceFirst(text, "void main()", "void fxMainQel()");
    ReplaceAll(text, "i_uv", "fxUV");
    return text;
}

std::string AssembleEffectSource(const std::string& effectSource, const ShaderSwitches& switches) {
    std::string source = DefinitionsBlock(switches);
    source += kSafeMathFS;
    source += GuardBuiltins(std::string(kCommonLibraryFS) + PrepareEffectText(effectSource) + kWrapperFS);
    return source;
}

std::string AssemblePreSource(const std::string& effectSource) {
    return AssembleVariant(effectSource, "#define FX_PRE 1\n", kPreMainFS);
}

std::string AssembleStateSource(const std::string& effectSource) {
    return AssembleVariant(effectSource, "#define FX_STATE 1\n", kStateMainFS);
}

} // namespace fx
