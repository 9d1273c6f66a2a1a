/*
 * Sends one object's matrix to the device, then splits transformType: 10 gives mode 2, flipped.
 */
#include "Runtime/Camera/ApplyObjectMatrix.h"

#include "Runtime/GfxDevice/GfxDevice.h"

void ApplyObjectMatrix(const float matrix[16], int transformType)
{
    GfxDevice& device = GetGfxDevice();
    device.SetWorldMatrix(matrix);
    device.SetNormalizationAndWinding(NormalizationMode(transformType & 6), (transformType & 8) != 0);
}
