/*
 * Turns shader text into a runnable shader in two stages: the text is parsed into a tree, then the
 * tree is walked downwards through shader, subshaders, passes and program variant sets. The tree
 * is only read during the build, and one error list travels through nearly every step. A piece
 * that cannot be built is reported by a null result, which the caller either skips or passes on.
 * Builders return raw pointers, so ownership moves to the object the result is added to, except
 * variant sets, which are reference counted.
 */
#include "External/prismal/Library/shaderbuild.h"

#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/parser.h"
#include "External/prismal/Library/pass.h"
#include "External/prismal/Library/programvariants.h"
#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/shadererrors.h"
#include "External/prismal/Library/subshader.h"
#include "External/prismal/Library/texenv.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace Prismal
{
namespace
{
// Offset units are whole depth-buffer steps. Truncated toward zero; a value
// past the int range saturates rather than wrapping into the other sign.
int32_t TruncateOffsetUnits(float units)
{
    // NaN fails both range comparisons below, so it has to be caught first; converting it to an
    // integer is undefined.
    if (std::isnan(units))
        return 0;
    // The literal rounds to 2147483648 as a float, the first value that no longer fits, so
    // anything that passes both tests converts safely: 1.9 gives 1 and -1.9 gives -1.
    if (units >= 2147483647.0f)
        return INT32_MAX;
    if (units <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(units);
}

std::unique_ptr<PropertySheet> BuildDefaultProperties(const ParserShader& tree)
{
    std::unique_ptr<PropertySheet> sheet = std::make_unique<PropertySheet>();
    // Values are stored in the order the tree lists them, so when a float or vector name occurs
    // twice the later value replaces the earlier one.
    for (const ParserProperty& property : tree.properties)
    {
        const FastPropertyName id(property.name.c_str());
        switch (property.kind)
        {
        case kParserPropertyColor:
        case kParserPropertyVector:
            sheet->SetVector(id,
                             Vector4f(property.values[0], property.values[1], property.values[2], property.values[3]));
            break;
        case kParserPropertyFloat:
        // A range is stored as a plain float: only the first value reaches the sheet.
        case kParserPropertyRange: sheet->SetFloat(id, property.values[0]); break;
        case kParserPropertyTexture:
        {
            // The default texture's name becomes the environment's property
            // name, so an unset texture draws with that name's environment.
            TextureProperty& target = sheet->GetOrCreateTexEnv(id);
            // This replaces the fresh environment the line above created. The record itself stays
            // in the sheet's map, so the reference remains good.
            target.texEnv = std::make_unique<TexEnv>(property.textureDefault.c_str(), property.textureMatrix.c_str(),
                                                     property.textureDimension, property.textureTexGen);
            // With no source to copy from, this only makes sure the two companion vectors exist
            // and are pointed at.
            sheet->CopyTextureProperty(id, target, nullptr);
            break;
        }
        default: break;
        }
    }
    return sheet;
}
} // namespace

// Settings split in two here. Blend, depth and raster settings are baked into device state
// objects, while the operands below are copied unevaluated, so one bound to a property still
// follows the sheet at every apply. It needs a current device, because the state objects are
// created through it.
void ShaderState::FillFromParser(const ParserState& parsed)
{
    GfxBlendState blend;
    blend.srcBlend = BlendMode(parsed.blendSrc);
    blend.dstBlend = BlendMode(parsed.blendDst);
    blend.srcBlendAlpha = BlendMode(parsed.blendSrcAlpha);
    blend.dstBlendAlpha = BlendMode(parsed.blendDstAlpha);
    blend.renderTargetWriteMask = uint32_t(parsed.colorMask);
    blend.alphaTest = CompareFunction(parsed.alphaTest);
    blend.alphaToMask = parsed.alphaToMask ? 1 : 0;

    GfxDepthState depth;
    depth.depthWrite = parsed.zWrite ? 1 : 0;
    depth.depthFunc = CompareFunction(parsed.zTest);

    GfxRasterState raster;
    raster.cullMode = CullMode(parsed.cull);
    // The raster state takes whole units, so a fractional offset loses its fraction here, while
    // the slope factor on the next line stays a float.
    raster.depthBias = TruncateOffsetUnits(parsed.offsetUnits);
    raster.slopeScaledDepthBias = parsed.offsetFactor;

    CreateStates(blend, depth, raster);

    alphaRef = parsed.alphaRef;
    shininess = parsed.shininess;
    lighting = parsed.lighting;
    alphaToMask = parsed.alphaToMask;
    color = parsed.color;
    diffuse = parsed.diffuse;
    ambient = parsed.ambient;
    specular = parsed.specular;
    emission = parsed.emission;
    separateSpecular = parsed.separateSpecular;
    fogStart = parsed.fogStart;
    fogEnd = parsed.fogEnd;
    fogDensity = parsed.fogDensity;
    fogColor = parsed.fogColor;
    fogMode = parsed.fogMode;
    colorMaterial = parsed.colorMaterial;
}

IntShader* ParseShader(const char* text, size_t length, std::unique_ptr<ParserShader>& outTree, ShaderErrors& errors)
{
    errors.Clear();
    // Without a device the parser still runs, with the "none" renderer kind.
    const int rendererKind = IsGfxDevice() ? int(GetGfxDevice().GetRenderer()) : int(kGfxRendererNone);
    outTree = ParseShaderText(text, length, rendererKind, errors);
    // A tree can exist alongside errors, so both are tested. The caller keeps whatever tree was
    // made, even when no shader comes back.
    if (!outTree || errors.HasErrors())
        return nullptr;

    IntShader* shader = BuildIntShader(*outTree, errors);
    // Counted after the build, because a subshader can be dropped while it is built or when the
    // fallback is resolved.
    if (shader->GetSubShaderCount() > 0)
        return shader;
    if (!outTree->fallbackOff)
        errors.AddError("No subshaders can run on this graphics card", -1, true);
    delete shader;
    return nullptr;
}

IntShader* BuildIntShader(const ParserShader& tree, ShaderErrors& errors)
{
    IntShader* shader = new IntShader();
    // A shader falling back to itself would never resolve to anything else, so its own name is
    // refused with a warning and the fallback stays unset. An empty fallback is passed on as it
    // is.
    if (tree.fallback.empty() || tree.fallback != tree.name)
        shader->SetFallback(tree.fallback);
    else
    {
        char message[512];
        std::snprintf(message, sizeof(message), "can't fallback to the same shader name '%s'", tree.name.c_str());
        errors.AddError(message, 0, true);
    }
    shader->GetDependencies() = tree.dependencies;
    shader->SetDefaultProperties(BuildDefaultProperties(tree));

    // A null subshader is skipped, so one that cannot be built does not stop its siblings, and the
    // survivors keep their order in the text.
    for (const ParserSubShader& parsed : tree.subshaders)
        if (SubShader* subShader = BuildSubShader(parsed, *shader, errors))
            shader->AddSubShader(subShader);

    // Resolving comes last because it works on the finished list of subshaders.
    shader->ResolveFallback();
    shader->ResolveDependencies();
    return shader;
}

// Passes are appended in the order of the text. The subshader is held by a smart pointer until the
// end, so each early null return also frees it with the passes gathered so far.
SubShader* BuildSubShader(const ParserSubShader& parsed, IntShader& shader, ShaderErrors& errors)
{
    std::unique_ptr<SubShader> subShader = std::make_unique<SubShader>();
    for (const std::unique_ptr<ParserBasePass>& base : parsed.passes)
    {
        switch (base->kind)
        {
        case kParserPass: subShader->AddPass(BuildPass(static_cast<const ParserPass&>(*base), errors)); break;
        case kParserGrabPass: subShader->AddPass(BuildGrabPass(static_cast<const ParserGrabPass&>(*base))); break;
        case kParserUsePass:
        {
            const std::string& text = static_cast<const ParserUsePass&>(*base).shaderSlashPass;
            // Shader names may contain slashes themselves, so the last one separates the pass:
            // "FX/Glass/BASE" means pass "BASE" of shader "FX/Glass". A slash at position 0 would
            // leave an empty shader name and is refused.
            const size_t slash = text.rfind('/');
            if (slash == std::string::npos || slash == 0)
            {
                errors.AddError("UsePass: unable to separate shader/passname part in '" + text + "'", -1, false);
                return nullptr;
            }
            // Comparing the count before and after covers three failures with one test: the shader
            // was not found, it has no subshaders, or no pass has that name.
            const int before = subShader->GetTotalPassCount();
            int instanceID = 0;
            if (IntShader* target = GetShaderNameLookup().FindAndParseShader(text.substr(0, slash), &instanceID))
            {
                // Recorded as soon as the shader is found, so the entry stays even when the pass
                // is missing and this subshader is dropped.
                shader.AddUsedShader(instanceID);
                // Only the first subshader of the other shader is searched for the pass.
                if (target->GetSubShaderCount() > 0)
                    target->GetSubShader(0).CollectPassesByName(text.substr(slash + 1), *subShader);
            }
            // A subshader missing a pass it asked for would draw something
            // else than written: it is dropped whole.
            if (subShader->GetTotalPassCount() == before)
                return nullptr;
            break;
        }
        default: break;
        }
    }
    subShader->GetTags().insert(parsed.tags.begin(), parsed.tags.end());
    subShader->SetLOD(parsed.lod);
    return subShader.release();
}

Pass* BuildGrabPass(const ParserGrabPass& parsed)
{
    Pass* pass = new Pass(Pass::kGrab);
    pass->SetName(parsed.name);
    pass->GetTags().insert(parsed.tags.begin(), parsed.tags.end());
    if (!parsed.textureName.empty())
        pass->SetGrabTextureName(FastPropertyName(parsed.textureName.c_str()));
    return pass;
}

// Always returns a pass. A program set the device cannot use does not stop the build; it marks the
// state block as failed, which its support query reports later.
Pass* BuildPass(const ParserPass& parsed, ShaderErrors& errors)
{
    Pass* pass = new Pass(Pass::kNormal);
    ShaderState& state = pass->GetState();
    state.FillFromParser(parsed.state);
    pass->GetChannels() = parsed.state.channels;
    // The channels must be copied and their mapping recalculated before the program loop, since
    // each accepted set merges its inputs into these same channels.
    pass->GetChannels().RecalculateDirectMapping();
    pass->GetTags().insert(parsed.state.tags.begin(), parsed.state.tags.end());
    pass->SetName(parsed.state.name);

    for (int slot = 0; slot < kParserProgramSlotCount; ++slot)
    {
        if (!parsed.programs[slot])
            continue;
        ProgramVariants* variants = BuildProgramVariants(*parsed.programs[slot], errors);
        state.SetProgram(slot, variants, pass->GetChannels());
        // Drops the reference from building. An accepted set lives on through the one the state
        // took; a refused set has no other holder.
        variants->Release();
    }

    std::vector<TextureStage>& stages = pass->GetStages();
    stages.resize(parsed.stages.size());
    for (size_t i = 0; i < parsed.stages.size(); ++i)
    {
        const ParserTextureStage& source = parsed.stages[i];
        TextureStage& stage = stages[i];
        stage.texture = source.texture;
        stage.matrix = source.matrix;
        stage.colorCombiner = source.colorCombiner;
        stage.alphaCombiner = source.alphaCombiner;
        // The flag is copied along with the colour, so a stage without a constant keeps its own
        // starting values.
        if (source.hasConstantColor)
        {
            stage.constantColor = source.constantColor;
            stage.hasConstantColor = true;
        }
    }
    return pass;
}

ProgramVariants* BuildProgramVariants(const ParserSubProgramList& list, ShaderErrors& errors)
{
    ProgramVariants* variants = new ProgramVariants();
    variants->Reserve(list.size());
    // Variants are added in list order, each paired with its keywords. An unsupported source
    // arrives as null, which the set leaves out.
    for (const ParserSubProgram& subProgram : list)
        variants->Add(CreateProgramFromSource(subProgram.source, errors), subProgram.keywords);
    return variants;
}

GpuProgram* CreateProgramFromSource(const std::string& source, ShaderErrors& errors)
{
    // Checked before creation, so a program of a kind the device does not take adds no message to
    // the list.
    if (!IsGpuProgramSupported(source.c_str()))
        return nullptr;
    return CreateGpuProgram(source, errors);
}

} // namespace Prismal
