/*
 * Keeps the transform matrices with dirty bits, so the model-view product is worked out on demand,
 * and decides which cached write states a clear has to override.
 */
#include "Runtime/GfxDevice/GfxStateTracking.h"

void GfxTransformState::SetWorldMatrix(const float matrix[16])
{
    m_World = Matrix4x4f(matrix);
    m_Dirty |= kWorldDirty;
}

void GfxTransformState::SetViewMatrix(const float matrix[16])
{
    m_View = Matrix4x4f(matrix);
    // The view must be set before the world matrix, since a world matrix set earlier is lost here.
    m_World.SetIdentity();
    m_Dirty |= kViewDirty | kWorldDirty;
}

void GfxTransformState::SetProjectionMatrix(const float matrix[16])
{
    m_Projection = Matrix4x4f(matrix);
    m_ApiProjection = m_Projection;
    m_Dirty |= kProjectionDirty;
}

const Matrix4x4f& GfxTransformState::GetModelViewMatrix()
{
    if (m_Dirty & (kWorldDirty | kViewDirty))
    {
        m_ModelView = m_View * m_World;
        // The projection bit stays set, because this product does not use the projection.
        m_Dirty &= ~(kWorldDirty | kViewDirty);
    }
    return m_ModelView;
}

void GfxTransformState::Reset()
{
    m_World.SetIdentity();
    m_View.SetIdentity();
    m_Projection.SetIdentity();
    m_ApiProjection.SetIdentity();
    m_ModelView.SetIdentity();
    m_Dirty = kWorldDirty | kViewDirty | kProjectionDirty;
}

GfxClearActions PrepareClear(uint32_t flags, bool targetHasColor, int& cachedColorMask, int& cachedDepthWrite,
                             GfxAppliedStates& applied)
{
    GfxClearActions actions;
    if (!targetHasColor)
        flags &= ~uint32_t(kGfxClearColor);
    // On a target without colour, flags 7 become 6, so the colour mask and applied blend state
    // stay untouched.
    actions.clearFlags = flags & kGfxClearAll;
    if (flags & kGfxClearColor)
    {
        if (cachedColorMask != int(kColorWriteAll))
        {
            actions.setFullColorMask = true;
            cachedColorMask = kColorWriteAll;
            // Otherwise ShouldApplyBlend would skip the same state object and its narrower mask
            // would not return.
            applied.ForgetBlend();
        }
    }
    if (flags & kGfxClearDepth)
    {
        actions.setDepthWriteOn = true;
        cachedDepthWrite = 1;
        applied.ForgetDepth();
    }
    return actions;
}
