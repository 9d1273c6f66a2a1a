/*
 * Sorts a program's uniforms into lists with interned names and adds up the bytes their values
 * take. One vector, one listed matrix and one texture come to 16 + 64 + 80 = 160.
 */
#include "Runtime/GfxDevice/GpuProgramParameters.h"

bool BindBuiltinGLESMatrixParam(BuiltinMatrixParamBindings& bindings, const char* name, int location, int rows,
                                int columns)
{
    int index = FindBuiltinGLESMatrixParam(name);
    if (index < 0)
        return false;
    BuiltinMatrixParamBinding& binding = bindings.params[index];
    // Bindings are kept in 16 bits, so locations must not exceed 32767.
    binding.location = int16_t(location);
    binding.rows = int16_t(rows);
    binding.columns = int16_t(columns);
    return true;
}

void GpuProgramParameters::AddVectorParam(int index, int dim, const char* name)
{
    m_VectorParams.push_back({index, FastPropertyName(name), dim});
    // A full 16 bytes whatever dim is.
    m_ValuesSize += kVectorValueSize;
}

void GpuProgramParameters::AddMatrixParam(int index, const char* name, int rows, int cols)
{
    // Built-in matrices are computed by the device, so they are neither listed nor counted in
    // m_ValuesSize.
    if (BindBuiltinGLESMatrixParam(m_BuiltinParams, name, index, rows, cols))
        return;
    m_MatrixParams.push_back({index, FastPropertyName(name), rows, cols});
    m_ValuesSize += kMatrixValueSize;
}

void GpuProgramParameters::AddTextureParam(int index, const char* name, TextureDimension dim)
{
    m_TextureParams.push_back({index, FastPropertyName(name), dim});
    m_ValuesSize += kTextureValueSize;
}
