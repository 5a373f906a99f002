#include "tools/bench/ShaderCost.h"

#include <cstdint>
#include <vector>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <glslang/SPIRV/spirv.hpp>
#include <spirv-tools/optimizer.hpp>

namespace qelbench {
namespace {

// The compiler's process-wide tables, made once and kept for the process.
void InitialiseCompiler()
{
    static const bool initialised = glslang::InitializeProcess();
    (void)initialised;
}

// GLSL for OpenGL to SPIR-V; locations and bindings the text leaves open are
// given out automatically (the plugin's texts set them by API calls).
bool CompileToSpirv(const std::string& text, std::vector<uint32_t>& spirv, std::string& error)
{
    InitialiseCompiler();
    const EShLanguage stage = EShLangFragment;
    glslang::TShader shader(stage);
    const char* strings[] = {text.c_str()};
    shader.setStrings(strings, 1);
    shader.setEnvInput(glslang::EShSourceGlsl, stage, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setAutoMapLocations(true);
    shader.setAutoMapBindings(true);
    const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules);
    if (!shader.parse(GetDefaultResources(), 410, ECoreProfile, false, false, messages)) {
        error = shader.getInfoLog();
        return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.mapIO()) {
        error = program.getInfoLog();
        return false;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = true;
    glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &options);
    return !spirv.empty();
}

// Every call inlined, constants propagated, every loop with constant bounds
// fully unrolled, then the usual clean-up, so that what is left is the
// straight-line work of one pixel plus its branches.
bool Flatten(std::vector<uint32_t>& spirv, std::string& error)
{
    // The unroller takes the loops marked for unrolling: every loop is.
    for (size_t at = 5; at < spirv.size() && (spirv[at] >> 16) != 0; at += spirv[at] >> 16)
        if ((spirv[at] & 0xFFFFu) == spv::OpLoopMerge && (spirv[at] >> 16) >= 4)
            spirv[at + 3] = spv::LoopControlUnrollMask;
    spvtools::Optimizer optimizer(SPV_ENV_UNIVERSAL_1_0);
    optimizer.SetMessageConsumer([&](spv_message_level_t level, const char*, const spv_position_t&, const char* m) {
        if (level <= SPV_MSG_ERROR)
            error += std::string(m) + "\n";
    });
    optimizer.RegisterPass(spvtools::CreateMergeReturnPass())
        .RegisterPass(spvtools::CreateInlineExhaustivePass())
        .RegisterPass(spvtools::CreateEliminateDeadFunctionsPass())
        .RegisterPass(spvtools::CreateLocalSingleStoreElimPass())
        .RegisterPass(spvtools::CreateScalarReplacementPass())
        .RegisterPass(spvtools::CreateSSARewritePass())
        .RegisterPass(spvtools::CreateCCPPass())
        .RegisterPass(spvtools::CreateLoopUnrollPass(true))
        .RegisterPerformancePasses()
        .RegisterPass(spvtools::CreateLoopUnrollPass(true))
        .RegisterPerformancePasses();
    std::vector<uint32_t> flat;
    if (!optimizer.Run(spirv.data(), spirv.size(), &flat))
        return false;
    spirv.swap(flat);
    return true;
}

bool IsTextureRead(uint32_t op)
{
    return (op >= spv::OpImageSampleImplicitLod && op <= spv::OpImageDrefGather) ||
           (op >= spv::OpImageSparseSampleImplicitLod && op <= spv::OpImageSparseDrefGather) ||
           op == spv::OpImageSparseRead;
}

bool IsOperation(uint32_t op)
{
    return (op >= spv::OpConvertFToU && op <= spv::OpConvertUToF) ||  // number conversions
           (op >= spv::OpUConvert && op <= spv::OpFConvert) ||
           (op >= spv::OpSNegate && op <= spv::OpSMulExtended) ||     // arithmetic, dot, products
           (op >= spv::OpAny && op <= spv::OpFUnordGreaterThanEqual) ||  // tests, logic, select
           (op >= spv::OpShiftRightLogical && op <= spv::OpBitCount) ||  // bits
           (op >= spv::OpDPdx && op <= spv::OpFwidthCoarse) ||  // derivatives
           op == spv::OpExtInst;                                 // GLSL.std.450 functions
}

}  // namespace

bool CountFragmentShader(const std::string& text, ShaderCost& cost, std::string& error)
{
    cost = ShaderCost{};
    std::vector<uint32_t> spirv;
    if (!CompileToSpirv(text, spirv, error) || !Flatten(spirv, error))
        return false;
    // Five header words, then instructions: word count in the high half of
    // the first word, opcode in the low half.
    for (size_t at = 5; at < spirv.size();) {
        const uint32_t words = spirv[at] >> 16, op = spirv[at] & 0xFFFFu;
        if (words == 0)
            break;
        if (IsTextureRead(op))
            ++cost.textureReads;
        else if (IsOperation(op))
            ++cost.operations;
        else if (op == spv::OpLoopMerge)
            ++cost.loopsLeft;
        at += words;
    }
    return true;
}

}  // namespace qelbench
