#pragma once
// Texture environments: the run-time state of one texture property (what is
// bound, its dimension, and the texture matrix made from scale, offset, pivot
// and rotation), the texture stage record of fixed-function passes, and the
// per-unit state the graphics device receives. Property sheets own the
// environments; the device's built-in texture slots hold eleven more.
//
// Dimensions: 0 none, 1 1D, 2 2D, 3 3D, 4 cubemap, 5 any.

#include "External/prismal/Library/propertyvalues.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>

class GfxDevice;
class Texture;

namespace Prismal
{
class PropertySheet;

// One SetTexture block of a pass. The defaults are those of a block without
// Combine: colour and alpha of this stage's texture.
struct TextureStage
{
    FastPropertyName texture;
    // Not valid: the block names no matrix property.
    FastPropertyName matrix;
    uint32_t colorCombiner = 0x01010000u;
    uint32_t alphaCombiner = 0x01050004u;
    VectorValue constantColor;
    bool hasConstantColor = false;
};

// What one texture unit receives.
struct TextureUnitState
{
    Matrix4x4f matrix;
    TextureID texture = 0;
    FastPropertyName name;
    float mipBias = 0.0f;
    uint8_t dimension : 4 = 0;
    uint8_t texGen : 4 = 0;
    uint8_t identity : 1 = 1;
};

class TexEnv
{
public:
    // Nothing bound, required dimension any, no default texture name.
    TexEnv();
    // Nothing bound; both dimensions are `dimension` (the per-dimension
    // default environments).
    explicit TexEnv(int dimension);
    // A texture property declared in a shader's Properties block: both
    // dimensions the declared one; the matrix comes from `matrixName` at draw
    // time when that is not empty.
    TexEnv(const char* defaultTextureName, const char* matrixName, int dimension, int texGen);
    // Every field but the "_ST" pointer (null); a copy of a bound environment
    // joins the same texture's users.
    TexEnv(const TexEnv& other);
    TexEnv& operator=(const TexEnv&) = delete;
    // Leaves its texture's users.
    ~TexEnv() = default;

    // Binds a device texture. Identifier 0 takes the effective texture of the
    // environment the default texture name names (the device's built-in one
    // for a built-in name, else the global sheet's). The UV scale and mip bias
    // come from `texture` when one is given (the environment then joins its
    // users), else (1, 1) and 0. `scaleOffset` is the owning sheet's "_ST"
    // vector, which texture UV scale changes rewrite.
    void SetTexture(TextureID texture, int dimension, Texture* owner, Vector4f* scaleOffset);
    // SetTexture with the texture's identifier and dimension and no "_ST"
    // vector (null unbinds); logs a dimension mismatch. `outTexelInfo`
    // receives (texel width, texel height, device width, device height).
    void AssignTexture(Texture* texture, Vector4f* outTexelInfo = nullptr);
    // A direct binding for callers that draw only part of a texture: the
    // effective texture and UV scale, mip bias 0, out of any texture's users.
    void SetTextureInfo(TextureID effectiveTexture, float uvScaleX, float uvScaleY);
    // The dimension to bind with when nothing is bound: that of the default
    // texture's environment when it has a texture, else the required one.
    int GetUnboundDimension() const;

    // Placement; each rebuilds the matrix. An offset within 1e-6 of (0, 0)
    // and a scale within 1e-6 of (1, 1) snap to it and leave the identity
    // flag alone; other values clear it.
    void SetOffset(const Vector2f& offset);
    void SetScale(const Vector2f& scale);
    void SetPivot(const Vector2f& pivot);
    // Degrees; a magnitude of at least 1e-6 clears the identity flag.
    void SetRotation(float degrees);
    // 0 scale.x, 1 scale.y, 2 offset.x, 3 offset.y; clears the identity flag.
    void SetScaleOffsetComponent(int component, float value);
    void SetMatrix(const Matrix4x4f& matrix);
    // The matrix comes from this property of the sheet at draw time.
    void SetMatrixName(FastPropertyName name);
    void SetTexGen(int mode) { m_TexGen = mode; }
    // Identity again, with the placement and matrix property cleared.
    void ResetTextureMatrix();

    int GetDimension() const { return m_Dimension; }
    int GetRequiredDimension() const { return m_RequiredDimension; }
    TextureID GetTextureID() const { return m_TextureID; }
    TextureID GetEffectiveTextureID() const { return m_EffectiveTextureID; }
    FastPropertyName GetDefaultTextureName() const { return m_DefaultTextureName; }
    FastPropertyName GetMatrixName() const { return m_MatrixName; }
    const Matrix4x4f& GetMatrix() const { return m_Matrix; }
    bool IsIdentityMatrix() const { return m_IdentityMatrix; }
    int GetTexGen() const { return m_TexGen; }
    const Vector2f& GetScale() const { return m_Scale; }
    const Vector2f& GetOffset() const { return m_Offset; }
    const Vector2f& GetPivot() const { return m_Pivot; }
    float GetRotation() const { return m_Rotation; }
    const Vector2f& GetUVScale() const { return m_UVScale; }
    void SetUVScale(const Vector2f& scale) { m_UVScale = scale; }
    float GetMipBias() const { return m_MipBias; }
    void SetMipBias(float bias) { m_MipBias = bias; }
    Vector4f* GetScaleOffsetValue() const { return m_ScaleOffsetValue; }
    void SetScaleOffsetValue(Vector4f* value) { m_ScaleOffsetValue = value; }
    // Linked while a texture is bound: the node in that texture's users.
    bool IsTextureUser() const { return m_TextureNode.IsInList(); }

    // The unit state of an environment drawn for `name`: the default texture
    // of the required dimension when nothing is effective (drawn as 2D when
    // the dimension is none or any), the sheet's matrix property when one is
    // named, the rows scaled by the UV scale.
    static void PrepareData(const TexEnv& env, FastPropertyName name, const PropertySheet* sheet,
                            TextureUnitState& out);
    // Binds the texture, sets the transform (units 0..7 only) and the bias.
    static void ApplyTextureUnit(GfxDevice& device, int unit, const TextureUnitState& state);

private:
    void RebuildMatrix();

    int m_Dimension = kTexDimNone;
    int m_RequiredDimension = kTexDimAny;
    TextureID m_TextureID = 0;
    TextureID m_EffectiveTextureID = 0;
    ListNode<TexEnv> m_TextureNode;
    Vector4f* m_ScaleOffsetValue = nullptr;
    Vector2f m_UVScale = Vector2f(1.0f, 1.0f);
    float m_MipBias = 0.0f;
    Matrix4x4f m_Matrix = Matrix4x4f::identity;
    FastPropertyName m_MatrixName;
    Vector2f m_Scale = Vector2f(1.0f, 1.0f);
    Vector2f m_Offset = Vector2f(0.0f, 0.0f);
    Vector2f m_Pivot = Vector2f(0.0f, 0.0f);
    float m_Rotation = 0.0f;
    bool m_IdentityMatrix = true;
    int m_TexGen = kTexGenNone;
    FastPropertyName m_DefaultTextureName;
};

struct TexEnvBinding
{
    // The sheet's environment for the stage's property, any dimension (a null
    // sheet reads the global one); a stage naming a matrix property makes the
    // environment read its matrix from there.
    static TexEnv* Resolve(const TextureStage& stage, const PropertySheet* sheet);

    struct DimensionAndTexGen
    {
        int dimension;
        int texGen;
    };
    // Of the environment found for the name (ordinary names: the sheet's,
    // then the global sheet's; built-in names: the device's); (-1, -1) when
    // there is none.
    static DimensionAndTexGen GetDimensionAndTexGen(const PropertySheet* sheet, FastPropertyName name);
};

// 3 needs 3D textures and 4 cube maps on this device; the rest are supported.
bool IsTextureDimensionSupported(int dimension);
// "NONE", "1D", "2D", "3D", "cubemap", "any"; "?" outside them.
const char* GetTextureDimensionName(int dimension);
} // namespace Prismal
