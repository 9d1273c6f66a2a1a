/*
 * Lends render textures out and keeps returned ones for reuse. GetTempBuffer moves a matching
 * entry from the free list to the taken set, or builds a new texture; ReleaseTempBuffer moves it
 * back, stamped with the frame counter that GarbageCollect advances and measures age by. An
 * identifier is in at most one of the two containers once a call has finished.
 */
#include "Runtime/Graphics/RenderBufferManager.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/CurrentCamera.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Runtime/Utilities/LogAssert.h"

#include <new>

namespace
{
RenderBufferManager* gRenderBufferManager = nullptr;

bool IsPowerOfTwo(int size)
{
    return size > 0 && (size & (size - 1)) == 0;
}

RenderTexture* Resolve(int32_t instanceID)
{
    return PPtr<RenderTexture>(instanceID).Get();
}

void DestroyTexture(int32_t instanceID)
{
    if (RenderTexture* texture = Resolve(instanceID))
        Object::Destroy(texture);
}
} // namespace

void RenderBufferManager::Initialize()
{
    if (!gRenderBufferManager)
        gRenderBufferManager = new RenderBufferManager();
}

void RenderBufferManager::Cleanup()
{
    delete gRenderBufferManager;
    gRenderBufferManager = nullptr;
}

RenderBufferManager* GetRenderBufferManagerPtr()
{
    return gRenderBufferManager;
}

RenderBufferManager& GetRenderBufferManager()
{
    // Dereferences without a test, so it may be called only between Initialize and Cleanup;
    // elsewhere use GetRenderBufferManagerPtr.
    return *gRenderBufferManager;
}

RenderTexture* RenderBufferManager::GetTempBuffer(int width, int height, int depthFormat, int colorFormat, bool isCube,
                                                  bool surfaceFlags)
{
    // Resolved before the search because pooled textures store the resolved format; comparing them
    // with the "default" value would miss them.
    if (colorFormat == kRTFormatDefault && IsGfxDevice())
        colorFormat = GetGfxDevice().GetDefaultRenderTextureFormat();

    if (width < 1 || height < 1)
    {
        if (isCube)
            return nullptr;
        Rectf rect;
        if (!GetCurrentCameraSource().GetCurrentCameraPixelRect(rect))
            return nullptr;
        // Adding 0.5 before truncating rounds to the nearest pixel: 639.6 becomes 640.
        if (width == -1)
            width = int(unsigned(rect.width + 0.5f));
        if (height == -1)
            height = int(unsigned(rect.height + 0.5f));
    }
    // A 128 x 128 cube passes; 128 x 64 and 100 x 100 give null, the same shapes
    // RenderTexture::Create refuses.
    if (isCube && (!IsPowerOfTwo(width) || width != height))
        return nullptr;

    for (FreeList::iterator it = m_FreeList.begin(); it != m_FreeList.end(); ++it)
    {
        RenderTexture* texture = Resolve(it->instanceID);
        if (!texture || texture->GetDepthFormat() != depthFormat || texture->GetColorFormat() != colorFormat ||
            texture->IsCubemap() != isCube || texture->GetWidth() != width || texture->GetHeight() != height)
            continue;
        // Inserted before the erase, which destroys the node the identifier is read from.
        m_Taken.insert(it->instanceID);
        m_FreeList.erase(it);
        // The previous borrower may have changed the sampling settings, so each reuse starts from
        // defaults with clamp.
        TextureSettings& settings = texture->GetSettings();
        settings = TextureSettings();
        settings.m_WrapMode = kTexWrapClamp;
        texture->SetSurfaceFlagsRequested(surfaceFlags);
        return texture;
    }

    ++m_NameCounter;
    BaseAllocator& allocator = GetDefaultAllocator();
    void* memory = allocator.Allocate(sizeof(RenderTexture));
    RenderTexture* texture = new (memory) RenderTexture(&allocator, kCreateObjectDefault);
    Object::AssignNewInstanceID(texture);
    texture->ResetToDefaults();
    texture->SetObjectFlags(4);
    texture->SetName(FormatString("TempBuffer %d", m_NameCounter).c_str());
    // The setters refuse once surfaces exist, so the fields are filled while the texture is new,
    // and before AfterLoad corrects them and lists the texture.
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetColorFormat(RenderTextureFormat(colorFormat));
    texture->SetDepthFormat(depthFormat);
    texture->SetCubemap(isCube);
    texture->SetSurfaceFlagsRequested(surfaceFlags);
    texture->AfterLoad(kAfterLoadCreatedAtRuntime);
    m_Taken.insert(texture->GetInstanceID());
    return texture;
}

void RenderBufferManager::ReleaseTempBuffer(RenderTexture* texture)
{
    if (!texture)
        return;
    const int32_t instanceID = texture->GetInstanceID();
    // This also stops a double release: the second call no longer finds the identifier, so it
    // cannot enter the free list twice.
    TakenSet::iterator found = m_Taken.find(instanceID);
    if (found == m_Taken.end())
    {
        LogMessage("Attempting to release RenderTexture that were not gotten as a temp buffer", 0,
                   "Runtime/Graphics/RenderBufferManager", __LINE__, kLogEngineError, instanceID, 0);
        return;
    }
    m_Taken.erase(found);
    m_FreeList.push_back({m_FrameCounter, instanceID});
}

void RenderBufferManager::GarbageCollect()
{
    ++m_FrameCounter;
    for (FreeList::iterator it = m_FreeList.begin(); it != m_FreeList.end();)
    {
        // A texture released at counter 10 survives at 25 (15 frames) and is destroyed at 26. An
        // entry stamped later than the counter is dropped too.
        if (m_FrameCounter - it->lastUsedFrame > kMaxFreeFrames || m_FrameCounter < it->lastUsedFrame)
        {
            DestroyTexture(it->instanceID);
            it = m_FreeList.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

void RenderBufferManager::ReleaseAll()
{
    // Both containers are swapped into locals first, so the pool is already empty while textures
    // are destroyed and the loops walk containers nothing else can reach.
    TakenSet taken;
    taken.swap(m_Taken);
    for (int32_t instanceID : taken)
        DestroyTexture(instanceID);
    FreeList free;
    free.swap(m_FreeList);
    for (const FreeEntry& entry : free)
        DestroyTexture(entry.instanceID);
}
