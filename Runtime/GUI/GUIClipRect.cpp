#include "Runtime/GUI/GUIClipRect.h"

#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"

namespace
{
Rectf gClipRect;

// Scale and translation of one axis. An empty axis gets scale 0 and
// translation -1: a coordinate of -1 lies in the transparent ring for every
// point, where 1/0 would give an infinite scale and 0 * infinity a NaN.
void AxisMapping(float start, float size, float& outScale, float& outTranslation)
{
    if (size <= 0.0f)
    {
        outScale = 0.0f;
        outTranslation = -1.0f;
        return;
    }
    outScale = 0.875f / size;
    outTranslation = 0.0625f - start * outScale;
}
} // namespace

namespace GUI
{
Matrix4x4f CalculateClipTextureMatrix(const Rectf& rect)
{
    Matrix4x4f m = Matrix4x4f::zero;
    AxisMapping(rect.x, rect.width, m.Get(0, 0), m.Get(0, 3));
    AxisMapping(rect.y, rect.height, m.Get(1, 1), m.Get(1, 3));
    m.Get(2, 2) = 0.0f;
    m.Get(2, 3) = 1.0f;
    m.Get(3, 3) = 1.0f;
    return m;
}

void SetClipRect(const Rectf& rect)
{
    gClipRect = rect;
    if (IsGfxDevice())
        GetGfxDevice().GetBuiltinParamValues().SetMatrixParam(kShaderMatGUIClip, CalculateClipTextureMatrix(rect));
}

Rectf GetClipRect()
{
    return gClipRect;
}
} // namespace GUI
