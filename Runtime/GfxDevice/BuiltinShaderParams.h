#pragma once
// The values behind the built-in shader parameter names: render loops, lights,
// shadows and projectors write them; GPU programs and generated shaders read
// them. The device holds one set (GfxDevice::GetBuiltinParamValues).

#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

// One built-in texture slot: the shader library's texture environment that
// answers the built-in name (null until the built-in textures are bound).
struct BuiltinTextureBinding
{
    Prismal::TexEnv* texEnv = nullptr;
};

class BuiltinShaderParams
{
public:
    // All values zero, except the first component of the four light
    // positions, which is 1.
    BuiltinShaderParams();

    const Vector4f& GetVectorParam(int slot) const { return m_Vectors[slot]; }
    // Property sheets point their built-in companion vectors ("_TexelSize",
    // "_ST" of built-in names) at the value itself.
    Vector4f& GetVectorParam(int slot) { return m_Vectors[slot]; }
    void SetVectorParam(int slot, const Vector4f& value) { m_Vectors[slot] = value; }
    const Matrix4x4f& GetMatrixParam(int slot) const { return m_Matrices[slot]; }
    void SetMatrixParam(int slot, const Matrix4x4f& value) { m_Matrices[slot] = value; }
    Prismal::TexEnv* GetTexEnvParam(int slot) const { return m_Textures[slot].texEnv; }
    void SetTexEnvParam(int slot, Prismal::TexEnv* env) { m_Textures[slot].texEnv = env; }

    // Built-in values by a FastPropertyName index of the matching kind
    // (null for an index of another kind or outside the table).
    const Vector4f* FindVectorParam(int32_t propertyIndex) const;
    const Matrix4x4f* FindMatrixParam(int32_t propertyIndex) const;

private:
    Vector4f m_Vectors[kShaderVecCount];
    Matrix4x4f m_Matrices[kShaderMatCount];
    BuiltinTextureBinding m_Textures[kShaderTexCount];
};
