#pragma once
// A camera's stored settings (the fields a scene file holds for it, in their
// stored order) and the rules that read them alone: whether the camera can
// render, the repairs made after loading, old clear-flag values, the pixel
// rectangle, the projection and the rendering path. The camera component
// owns one and transfers it inline after its behaviour part.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeTraitsMath.h"

#include <cstdint>

enum CameraClearFlags : uint32_t
{
    kCameraClearSkybox = 1,
    kCameraClearSolidColor = 2,
    kCameraClearDepthOnly = 3,
    kCameraClearNothing = 4,
};

enum CameraRenderingPath : int32_t
{
    kRenderPathUsePlayerSettings = -1,
    kRenderPathVertexLit = 0,
    kRenderPathForward = 1,
    kRenderPathDeferred = 2,
};

// The layers a camera sees, one bit each; stored as "BitField".
struct CameraCullingMask
{
    uint32_t m_Bits = 0xFFFFFFFFu;
    VELTO_DECLARE_SERIALIZE_NO_PPTR(BitField)
};

template <class TransferFunction>
void CameraCullingMask::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER(m_Bits);
}

struct CameraSettings
{
    uint32_t clearFlags;
    ColorRGBAf backgroundColor;
    Rectf normalizedViewportRect;
    float nearClip;
    float farClip;
    float fieldOfView; // vertical, degrees
    bool orthographic;
    float orthographicSize; // half the view's height in world units
    float depth;
    CameraCullingMask cullingMask;
    int32_t renderingPath;
    PPtr<RenderTexture> targetTexture;

    CameraSettings() { Reset(); }
    void Reset();

    // The fields in stored order, without a node of their own.
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

template <class TransferFunction>
void CameraSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(clearFlags, "m_ClearFlags");
    transfer.Transfer(backgroundColor, "m_BackGroundColor");
    transfer.Transfer(normalizedViewportRect, "m_NormalizedViewPortRect");
    transfer.Transfer(nearClip, "near clip plane");
    transfer.Transfer(farClip, "far clip plane");
    transfer.Transfer(fieldOfView, "field of view");
    transfer.Transfer(orthographic, "orthographic");
    transfer.Align();
    transfer.Transfer(orthographicSize, "orthographic size");
    transfer.Transfer(depth, "m_Depth");
    transfer.Transfer(cullingMask, "m_CullingMask");
    transfer.Transfer(renderingPath, "m_RenderingPath");
    transfer.Transfer(targetTexture, "m_TargetTexture");
}

// False for a viewport with no area or wholly off the 0..1 square, near not in
// front of far, or a projection that collapses (orthographic size or field of
// view of about zero, a perspective near plane at or behind the eye). A camera
// that cannot render neither culls nor renders.
bool IsValidToRender(const CameraSettings& settings);

// After loading or editing: the rendering path into -1..2, a perspective near
// plane of at least 0.01 (depth precision collapses toward zero) and a far
// plane at least 0.01 beyond near.
void CheckConsistency(CameraSettings& settings);

// Files written before the clear flags were numbered 1..4 hold the device's
// clear bits instead; 1..4 pass through.
uint32_t ConvertLegacyClearFlags(uint32_t stored);

// The viewport of a target width x height pixels, clipped to the target; a
// viewport off the target comes out with no size.
Rectf CalculatePixelRect(const Rectf& normalizedViewport, float targetWidth, float targetHeight);

Matrix4x4f CalculateProjectionMatrix(const CameraSettings& settings, float aspect);
// Camera space looks down -z: the transform's world-to-local matrix (without
// scale) with z turned round.
Matrix4x4f CalculateWorldToCameraMatrix(const Matrix4x4f& worldToLocalWithoutScale);

// The path a camera renders with: its own, or the player's when it asks for
// that; the per-pixel paths need programmable shaders at level 20, else
// vertex-lit. Values outside the known paths pass through.
int32_t CalculateRenderingPath(int32_t cameraPath, int32_t playerPath, int32_t shaderLevel, bool hasShaderPrograms);
