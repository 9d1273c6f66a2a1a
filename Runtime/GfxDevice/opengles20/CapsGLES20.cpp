/*
 * Gathers the platform's facts and the render texture format results into one input, which must be
 * filled before the final context probe takes it.
 */
#include "Runtime/GfxDevice/GlesCapsProbe.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Shaders/GraphicsCaps.h"

void ProbeGLES20Caps(GlesApi& gl, const GlesDevicePlatform& platform)
{
    GraphicsCapsProbeInput input;
    input.api = kGraphicsCapsGLES20;
    input.deviceGeneration = platform.GetDeviceGeneration();
    input.osVersionInColorMaskRange = platform.IsOSVersionInRange("4.3", "5.0");
    TestRenderTextureFormats(gl, input);
    ProbeGraphicsCapsFromContext(gl, input);
}
