#pragma once
// The uniforms one GPU program uses: engine property parameters it reads from
// the property sheet, and the fixed-function matrices the device computes per
// draw.

#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/FastPropertyName.h"

#include <vector>

struct BuiltinMatrixParamBinding
{
    int16_t location = -1; // -1: the program does not use it
    int16_t rows = 0;
    int16_t columns = 0;
};

// One binding per fixed-function matrix name (BuiltinGLESMatrixParam order).
struct BuiltinMatrixParamBindings
{
    BuiltinMatrixParamBinding params[kGLESMatrixCount];
};

// When the name is one of the fixed-function matrix names, records location,
// rows and columns in its binding and answers true.
bool BindBuiltinGLESMatrixParam(BuiltinMatrixParamBindings& bindings, const char* name, int location, int rows,
                                int columns);

class GpuProgramParameters
{
public:
    struct VectorParameter
    {
        int index;
        FastPropertyName name;
        int dim;
    };
    struct MatrixParameter
    {
        int index;
        FastPropertyName name;
        int rows;
        int cols;
    };
    struct TextureParameter
    {
        int index;
        FastPropertyName name;
        TextureDimension dim;
    };

    // Bytes of the values the lists refer to.
    static constexpr int kVectorValueSize = 16;
    static constexpr int kMatrixValueSize = 64;
    static constexpr int kTextureValueSize = 80;

    void AddVectorParam(int index, int dim, const char* name);
    // A fixed-function matrix name goes to its built-in binding; any other is
    // interned and listed.
    void AddMatrixParam(int index, const char* name, int rows, int cols);
    void AddTextureParam(int index, const char* name, TextureDimension dim);

    const std::vector<VectorParameter>& GetVectorParams() const { return m_VectorParams; }
    const std::vector<MatrixParameter>& GetMatrixParams() const { return m_MatrixParams; }
    const std::vector<TextureParameter>& GetTextureParams() const { return m_TextureParams; }
    const BuiltinMatrixParamBindings& GetBuiltinParams() const { return m_BuiltinParams; }
    BuiltinMatrixParamBindings& GetBuiltinParams() { return m_BuiltinParams; }
    int GetValuesSize() const { return m_ValuesSize; }

private:
    std::vector<VectorParameter> m_VectorParams;
    std::vector<MatrixParameter> m_MatrixParams;
    std::vector<TextureParameter> m_TextureParams;
    BuiltinMatrixParamBindings m_BuiltinParams;
    int m_ValuesSize = 0;
};
