#pragma once
// Pieces of state handling that both OpenGL ES devices share: interning of
// state descriptors, the skip rules of the state-object setters, the
// front-face winding rule, the world/view/projection matrices and the side
// effects of clearing.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstddef>
#include <map>

// Interns descriptors of one kind: equal descriptors give the same object for
// the interner's lifetime; nothing is removed before Clear. Object is the
// device's state record (derived from the matching Device*State); `convert`
// fills its converted values once, when the descriptor is first seen.
template <class Descriptor, class Object>
class GfxStateInterner
{
public:
    template <class Convert>
    const Object* Intern(const Descriptor& descriptor, Convert&& convert)
    {
        auto [entry, inserted] = m_Map.try_emplace(descriptor);
        if (inserted)
        {
            entry->second.sourceState = descriptor;
            convert(entry->second);
        }
        return &entry->second;
    }
    const Object* Intern(const Descriptor& descriptor)
    {
        return Intern(descriptor, [](Object&) {});
    }
    size_t Size() const { return m_Map.size(); }
    void Clear() { m_Map.clear(); }

private:
    // Map nodes never move, so the handed-out pointers stay valid.
    std::map<Descriptor, Object> m_Map;
};

// The state objects last applied, with the reference values that came with
// them. Each Should* call records the new state and answers whether the device
// must apply it.
class GfxAppliedStates
{
public:
    static constexpr float kUnknownAlphaRef = -1.0f;
    static constexpr int kUnknownStencilRef = -1;

    // Skipped when the state and the reference equal the last ones; a null
    // state is remembered and applies nothing.
    bool ShouldApplyBlend(const DeviceBlendState* state, float alphaRef)
    {
        if (state == m_Blend && alphaRef == m_AlphaRef)
            return false;
        m_Blend = state;
        m_AlphaRef = alphaRef;
        return state != nullptr;
    }
    bool ShouldApplyDepth(const DeviceDepthState* state)
    {
        if (state == m_Depth)
            return false;
        m_Depth = state;
        return state != nullptr;
    }
    bool ShouldApplyStencil(const DeviceStencilState* state, int stencilRef)
    {
        if (state == m_Stencil && stencilRef == m_StencilRef)
            return false;
        m_Stencil = state;
        m_StencilRef = stencilRef;
        return state != nullptr;
    }
    // Raster states have no early return: the device's value caches decide.
    bool ShouldApplyRaster(const DeviceRasterState* state)
    {
        m_Raster = state;
        return state != nullptr;
    }

    // Clearing colour with a changed write mask, and switching render targets.
    void ForgetBlend() { m_Blend = nullptr; }
    // Clearing depth.
    void ForgetDepth() { m_Depth = nullptr; }

    // ResetCachedState keeps the objects but not the references: the same
    // depth object is still skipped afterwards, while blend and stencil
    // objects are applied again (their remembered references no longer match)
    // and raster objects always reach the value caches.
    void OnResetCachedState()
    {
        m_AlphaRef = kUnknownAlphaRef;
        m_StencilRef = kUnknownStencilRef;
    }

    const DeviceBlendState* GetBlend() const { return m_Blend; }
    const DeviceDepthState* GetDepth() const { return m_Depth; }
    const DeviceStencilState* GetStencil() const { return m_Stencil; }
    const DeviceRasterState* GetRaster() const { return m_Raster; }
    float GetAlphaRef() const { return m_AlphaRef; }
    int GetStencilRef() const { return m_StencilRef; }

private:
    const DeviceBlendState* m_Blend = nullptr;
    const DeviceDepthState* m_Depth = nullptr;
    const DeviceStencilState* m_Stencil = nullptr;
    const DeviceRasterState* m_Raster = nullptr;
    float m_AlphaRef = kUnknownAlphaRef;
    int m_StencilRef = kUnknownStencilRef;
};

// The front face is clockwise when the backface flag (SetNormalizationAndWinding)
// equals the projection-flips flag (SetProjectionFlipsWinding), counter-clockwise
// when they differ.
inline bool IsFrontFaceClockwise(bool backfaceFlag, bool projectionFlipsFlag)
{
    return backfaceFlag == projectionFlipsFlag;
}

class GfxWinding
{
public:
    // Each answers whether the flag changed (the device then sets the front face).
    bool SetBackface(bool flag) { return Set(m_Backface, flag); }
    bool SetProjectionFlips(bool flag) { return Set(m_ProjectionFlips, flag); }
    bool IsClockwise() const { return IsFrontFaceClockwise(m_Backface, m_ProjectionFlips); }
    bool GetBackface() const { return m_Backface; }
    bool GetProjectionFlips() const { return m_ProjectionFlips; }
    void Reset() { m_Backface = m_ProjectionFlips = false; }

private:
    static bool Set(bool& field, bool flag)
    {
        if (field == flag)
            return false;
        field = flag;
        return true;
    }
    bool m_Backface = false;
    bool m_ProjectionFlips = false;
};

// World, view and projection matrices; the model-view used for drawing is
// view times world, recomputed only when one of them changed.
class GfxTransformState
{
public:
    enum DirtyBits
    {
        kWorldDirty = 1,
        kViewDirty = 2,
        kProjectionDirty = 4
    };

    GfxTransformState() { Reset(); }

    void SetWorldMatrix(const float matrix[16]);
    // Also resets the world matrix to identity.
    void SetViewMatrix(const float matrix[16]);
    // Stored as both the projection and the projection the API uses.
    void SetProjectionMatrix(const float matrix[16]);

    const Matrix4x4f& GetWorldMatrix() const { return m_World; }
    const Matrix4x4f& GetViewMatrix() const { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() const { return m_Projection; }
    const Matrix4x4f& GetApiProjectionMatrix() const { return m_ApiProjection; }
    // View times world, brought up to date first.
    const Matrix4x4f& GetModelViewMatrix();

    int GetDirtyFlags() const { return m_Dirty; }
    void ClearDirtyFlags(int bits) { m_Dirty &= ~bits; }

    // All identity, every matrix marked changed.
    void Reset();

private:
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
    Matrix4x4f m_ApiProjection;
    Matrix4x4f m_ModelView;
    int m_Dirty = 0;
};

// What a Clear must do to the API besides clearing.
struct GfxClearActions
{
    uint32_t clearFlags = 0; // the flags left to clear
    bool setFullColorMask = false; // glColorMask(1, 1, 1, 1)
    bool setDepthWriteOn = false; // glDepthMask(1)
};

// Colour is cleared only when the active target has colour. Clearing colour
// forces the write mask to all channels (when it had to change, the applied
// blend state is forgotten so the next set reapplies it); clearing depth forces
// depth writes on and always forgets the applied depth state. The caller's
// cached mask and depth-write values are updated.
GfxClearActions PrepareClear(uint32_t flags, bool targetHasColor, int& cachedColorMask, int& cachedDepthWrite,
                             GfxAppliedStates& applied);
