/*
 * Sets the starting values of the built-in shader parameters and resolves tagged property indices
 * to them. A lookup first compares the index's kind bits, then bounds the slot, and returns a
 * pointer into this object, so later writes to that slot show through it.
 */
#include "Runtime/GfxDevice/BuiltinShaderParams.h"

#include "Runtime/Utilities/FastPropertyName.h"

BuiltinShaderParams::BuiltinShaderParams()
{
    for (Vector4f& v : m_Vectors)
        v.Set(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i)
        m_Vectors[kShaderVecLightPosition0 + i].x = 1.0f;
    for (Matrix4x4f& m : m_Matrices)
        m.SetZero();
}

const Vector4f* BuiltinShaderParams::FindVectorParam(int32_t propertyIndex) const
{
    uint32_t index = uint32_t(propertyIndex);
    if ((index & FastPropertyName::kKindMask) != FastPropertyName::kBuiltinVector)
        return nullptr;
    // The kind bits are removed first; what remains is a slot, not a name-table index, so it is
    // bounded by kShaderVecCount.
    uint32_t slot = index & FastPropertyName::kIndexMask;
    return slot < uint32_t(kShaderVecCount) ? &m_Vectors[slot] : nullptr;
}

const Matrix4x4f* BuiltinShaderParams::FindMatrixParam(int32_t propertyIndex) const
{
    uint32_t index = uint32_t(propertyIndex);
    if ((index & FastPropertyName::kKindMask) != FastPropertyName::kBuiltinMatrix)
        return nullptr;
    uint32_t slot = index & FastPropertyName::kIndexMask;
    return slot < uint32_t(kShaderMatCount) ? &m_Matrices[slot] : nullptr;
}
