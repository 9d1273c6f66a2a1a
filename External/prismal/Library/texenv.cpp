/*
 * Tracks what a texture property has bound and turns it into the state of one texture unit.
 * Binding stores the texture, or the effective texture of a named fallback, and links the
 * environment into its owner's user list; the placement setters rebuild the matrix. At draw time
 * PrepareData combines these with the sheet's matrix property and the UV scale into a
 * TextureUnitState, which ApplyTextureUnit sends to the device. Outside the constructors, only
 * ResetTextureMatrix sets the identity flag again once it is cleared.
 */
#include "External/prismal/Library/texenv.h"

#include "External/prismal/Library/properties.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/DefaultTextures.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>

namespace Prismal
{
namespace
{
constexpr float kPlacementEpsilon = 1e-6f;
// Units above this take a texture and a bias but no transform.
constexpr int kMaxTransformUnit = 7;
} // namespace

TexEnv::TexEnv() : m_TextureNode(this)
{
}

TexEnv::TexEnv(int dimension) : m_Dimension(dimension), m_RequiredDimension(dimension), m_TextureNode(this)
{
}

TexEnv::TexEnv(const char* defaultTextureName, const char* matrixName, int dimension, int texGen)
    : m_Dimension(dimension), m_RequiredDimension(dimension), m_TextureNode(this), m_TexGen(texGen)
{
    m_DefaultTextureName.Init(defaultTextureName);
    const bool hasMatrixName = matrixName && matrixName[0] != '\0';
    if (hasMatrixName)
        m_MatrixName.Init(matrixName);
    m_IdentityMatrix = !hasMatrixName;
}

// The list node is built fresh for this object, since a copied node would carry the original's
// links. m_ScaleOffsetValue is left out of the initializers and so starts null: it belongs to the
// sheet that owns the original.
TexEnv::TexEnv(const TexEnv& other)
    : m_Dimension(other.m_Dimension), m_RequiredDimension(other.m_RequiredDimension), m_TextureID(other.m_TextureID),
      m_EffectiveTextureID(other.m_EffectiveTextureID), m_TextureNode(this), m_UVScale(other.m_UVScale),
      m_MipBias(other.m_MipBias), m_Matrix(other.m_Matrix), m_MatrixName(other.m_MatrixName), m_Scale(other.m_Scale),
      m_Offset(other.m_Offset), m_Pivot(other.m_Pivot), m_Rotation(other.m_Rotation),
      m_IdentityMatrix(other.m_IdentityMatrix), m_TexGen(other.m_TexGen),
      m_DefaultTextureName(other.m_DefaultTextureName)
{
    // Right after the original in its texture's users: the texture reaches
    // both when its mip bias or UV scale changes.
    if (other.m_TextureNode.IsInList())
        List<TexEnv>::Insert(other.m_TextureNode.GetNext(), m_TextureNode);
}

void TexEnv::SetTexture(TextureID texture, int dimension, Texture* owner, Vector4f* scaleOffset)
{
    // Unlinked first: the node can sit in one list at a time, and without an owner the environment
    // must not keep following the previous texture.
    m_TextureNode.RemoveFromList();
    m_TextureID = texture;
    m_ScaleOffsetValue = scaleOffset;
    if (texture != 0)
    {
        m_EffectiveTextureID = texture;
    }
    else
    {
        const TexEnv* fallback = FindNamedTexEnv(m_DefaultTextureName);
        // Takes the fallback's effective texture, which may itself come from a fallback. It is
        // copied now, so a later change to the fallback shows here only after another bind.
        m_EffectiveTextureID = fallback ? fallback->m_EffectiveTextureID : 0;
    }
    m_Dimension = dimension;
    m_UVScale.Set(1.0f, 1.0f);
    m_MipBias = 0.0f;
    if (owner)
    {
        m_UVScale = owner->GetUVScale();
        m_MipBias = owner->GetSettings().m_MipBias;
        owner->GetTexEnvUsers().PushBack(m_TextureNode);
    }
}

void TexEnv::AssignTexture(Texture* texture, Vector4f* outTexelInfo)
{
    if (!texture)
    {
        SetTexture(0, GetUnboundDimension(), nullptr, nullptr);
        return;
    }
    const int dimension = texture->GetDimension();
    SetTexture(texture->GetTextureID(), dimension, texture, nullptr);
    // A mismatch is only reported: the texture is already bound and m_Dimension holds its real
    // dimension, for example 4 for a cubemap given to a 2D property.
    if (m_RequiredDimension != kTexDimAny && m_RequiredDimension != dimension)
        ErrorString(FormatString("Error assigning %s texture to %s texture property: Dimensions must match",
                                 GetTextureDimensionName(dimension), GetTextureDimensionName(m_RequiredDimension)));
    if (outTexelInfo)
        outTexelInfo->Set(texture->GetTexelSize().x, texture->GetTexelSize().y, float(texture->GetDeviceWidth()),
                          float(texture->GetDeviceHeight()));
}

void TexEnv::SetTextureInfo(TextureID effectiveTexture, float uvScaleX, float uvScaleY)
{
    // Out of the list, the texture can no longer overwrite the UV scale set here. m_TextureID and
    // m_Dimension keep their earlier values.
    m_TextureNode.RemoveFromList();
    m_EffectiveTextureID = effectiveTexture;
    m_UVScale.Set(uvScaleX, uvScaleY);
    m_MipBias = 0.0f;
    m_ScaleOffsetValue = nullptr;
}

int TexEnv::GetUnboundDimension() const
{
    const TexEnv* fallback = FindNamedTexEnv(m_DefaultTextureName);
    if (fallback && fallback != this && fallback->m_EffectiveTextureID != 0)
        return fallback->m_Dimension;
    return m_RequiredDimension;
}

void TexEnv::SetOffset(const Vector2f& offset)
{
    if (std::fabs(offset.x) <= kPlacementEpsilon && std::fabs(offset.y) <= kPlacementEpsilon)
    {
        // The identity flag is not set back here: scale, rotation or a matrix property may still
        // make the transform something else.
        m_Offset.Set(0.0f, 0.0f);
    }
    else
    {
        m_Offset = offset;
        m_IdentityMatrix = false;
    }
    RebuildMatrix();
}

void TexEnv::SetScale(const Vector2f& scale)
{
    if (std::fabs(scale.x - 1.0f) <= kPlacementEpsilon && std::fabs(scale.y - 1.0f) <= kPlacementEpsilon)
    {
        m_Scale.Set(1.0f, 1.0f);
    }
    else
    {
        m_Scale = scale;
        m_IdentityMatrix = false;
    }
    RebuildMatrix();
}

void TexEnv::SetPivot(const Vector2f& pivot)
{
    // A pivot alone moves nothing (with scale 1 and no rotation, px - px * 1 = 0), so the identity
    // flag can stay as it is.
    m_Pivot = pivot;
    RebuildMatrix();
}

void TexEnv::SetRotation(float degrees)
{
    m_Rotation = degrees;
    if (std::fabs(degrees) >= kPlacementEpsilon)
        m_IdentityMatrix = false;
    RebuildMatrix();
}

void TexEnv::SetScaleOffsetComponent(int component, float value)
{
    if (component < 0 || component > 3)
        return;
    m_IdentityMatrix = false;
    switch (component)
    {
    case 0: m_Scale.x = value; break;
    case 1: m_Scale.y = value; break;
    case 2: m_Offset.x = value; break;
    default: m_Offset.y = value; break;
    }
    // Rotation spreads each scale factor over two elements, 0 and 1 for x, 4 and 5 for y, so a
    // scale change cannot be a single write.
    if (m_Rotation != 0.0f)
    {
        RebuildMatrix();
        return;
    }
    // Without rotation each component is one matrix element.
    static constexpr int kElements[4] = {0, 5, 12, 13};
    m_Matrix[kElements[component]] = value;
}

void TexEnv::SetMatrix(const Matrix4x4f& matrix)
{
    m_Matrix = matrix;
    // PrepareData prefers a valid matrix name over m_Matrix, so the name must go for this matrix
    // to be used. The placement fields stay, and the next SetOffset, SetScale, SetPivot or
    // SetRotation rebuilds over this matrix.
    m_MatrixName = FastPropertyName();
    m_IdentityMatrix = false;
}

void TexEnv::SetMatrixName(FastPropertyName name)
{
    m_MatrixName = name;
    m_IdentityMatrix = false;
}

void TexEnv::ResetTextureMatrix()
{
    m_MatrixName = FastPropertyName();
    m_Matrix = Matrix4x4f::identity;
    m_IdentityMatrix = true;
    m_Scale.Set(1.0f, 1.0f);
    m_Offset.Set(0.0f, 0.0f);
    m_Pivot.Set(0.0f, 0.0f);
    m_Rotation = 0.0f;
}

// Elements 0 to 3 are the first column; 12 and 13 are the translation, chosen so that the pivot
// maps to pivot plus offset. With 90 degrees, scale 1, pivot (0.5, 0.5) and no offset, c = 0 and s
// = 1 give the translation (0.5 - 0.5, 0.5 + 0.5) = (0, 1); the pivot then maps to x = 0.5 and y =
// -0.5 + 1 = 0.5.
void TexEnv::RebuildMatrix()
{
    float c = 1.0f;
    float s = 0.0f;
    if (m_Rotation != 0.0f)
    {
        const float radians = m_Rotation / 360.0f * 2.0f * 3.1415927f;
        s = std::sin(radians);
        c = std::cos(radians);
    }
    const float sx = m_Scale.x, sy = m_Scale.y;
    const float px = m_Pivot.x, py = m_Pivot.y;
    Matrix4x4f& m = m_Matrix;
    m.SetZero();
    m[0] = c * sx;
    m[1] = -s * sx;
    m[4] = s * sy;
    m[5] = c * sy;
    m[10] = 1.0f;
    m[15] = 1.0f;
    m[12] = px + m_Offset.x - px * c * sx - s * sy * py;
    m[13] = py + m_Offset.y + px * s * sx - py * c * sy;
}

void TexEnv::PrepareData(const TexEnv& env, FastPropertyName name, const PropertySheet* sheet, TextureUnitState& out)
{
    TextureID texture = env.m_EffectiveTextureID;
    int dimension = env.m_Dimension;
    if (texture == 0)
    {
        texture = GetDefaultTextureForDimension(env.m_RequiredDimension);
        if (dimension == kTexDimNone || dimension == kTexDimAny)
            dimension = kTexDim2D;
    }
    out.texture = texture;
    out.name = name;
    out.dimension = uint8_t(dimension);

    const bool fromProperty = env.m_MatrixName.IsValid();
    out.matrix = fromProperty ? LookupMatrix(sheet, env.m_MatrixName) : env.m_Matrix;
    bool identity = env.m_IdentityMatrix && !fromProperty;
    if (env.m_UVScale.x != 1.0f || env.m_UVScale.y != 1.0f)
    {
        identity = false;
        // Scales the x and y rows, so the UV scale acts on coordinates already transformed. With
        // scale.x 2, offset.x 0.5 and UV scale 0.5, elements 0 and 12 become 1 and 0.25.
        for (int column = 0; column < 4; ++column)
        {
            out.matrix[column * 4 + 0] *= env.m_UVScale.x;
            out.matrix[column * 4 + 1] *= env.m_UVScale.y;
        }
    }
    out.identity = identity ? 1 : 0;
    out.texGen = uint8_t(env.m_TexGen);
    out.mipBias = env.m_MipBias;
}

void TexEnv::ApplyTextureUnit(GfxDevice& device, int unit, const TextureUnitState& state)
{
    const TextureDimension dimension = static_cast<TextureDimension>(state.dimension);
    device.SetTexture(unit, state.texture, dimension);
    if (unit >= 0 && unit <= kMaxTransformUnit)
        device.SetTextureTransform(unit, dimension, static_cast<TexGenMode>(state.texGen), state.identity != 0,
                                   state.matrix.GetPtr());
    device.SetTextureBias(unit, state.mipBias);
}

TexEnv* TexEnvBinding::Resolve(const TextureStage& stage, const PropertySheet* sheet)
{
    const PropertySheet* properties = sheet ? sheet : GetGlobalPropertySheet();
    if (!properties)
        return nullptr;
    TexEnv* env = properties->GetTexEnv(stage.texture, kTexDimAny);
    // The name stays on the environment after this stage; a later stage without a matrix property
    // does not clear it.
    if (env && stage.matrix.IsValid())
        env->SetMatrixName(stage.matrix);
    return env;
}

TexEnvBinding::DimensionAndTexGen TexEnvBinding::GetDimensionAndTexGen(const PropertySheet* sheet,
                                                                       FastPropertyName name)
{
    const TexEnv* env = nullptr;
    if (name.IsBuiltin())
    {
        env = GetBuiltinTexEnv(name);
    }
    else
    {
        if (sheet)
            env = sheet->FindTexEnv(name);
        const PropertySheet* global = GetGlobalPropertySheet();
        if (!env && global)
            env = global->FindTexEnv(name);
    }
    if (!env)
        return {-1, -1};
    return {env->GetDimension(), env->GetTexGen()};
}

bool IsTextureDimensionSupported(int dimension)
{
    if (dimension == kTexDim3D)
        return GetGraphicsCaps().has3DTextures;
    if (dimension == kTexDimCUBE)
        return GetGraphicsCaps().hasCubemaps;
    return true;
}

const char* GetTextureDimensionName(int dimension)
{
    // Indexed by dimension number, so the order must follow 0 for none up to 5 for any.
    static const char* const kNames[] = {"NONE", "1D", "2D", "3D", "cubemap", "any"};
    if (dimension < 0 || dimension >= int(std::size(kNames)))
        return "?";
    return kNames[dimension];
}
} // namespace Prismal
