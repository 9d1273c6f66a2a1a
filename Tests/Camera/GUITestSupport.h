#pragma once
// GUI elements on the recording device: a camera on a 480 x 320 window with
// the pipeline's defaults (nothing culled; the GUI layer step is the real
// one), GUI textures on game objects, and a dynamic buffer that records every
// chunk (its vertices decoded, its indices) and, for every draw of it, the
// device's matrices at that moment. The built-in resources file holds a GUI
// texture shader of two passes, so that "every pass" shows.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderSeams.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/GfxDevice/TestGfxDevice.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gui_tests
{
// One vertex as the GUI drawing lays it out.
struct Vertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};

class RecordingGUIVBO final : public DynamicVBO
{
public:
    struct Draw
    {
        uint32_t primitives;
        Matrix4x4f view;
        Matrix4x4f projection;
    };
    struct Chunk
    {
        uint32_t channelMask = 0;
        uint32_t maxVertices = 0;
        uint32_t maxIndices = 0;
        RenderMode mode = kDrawIndexedTriangles;
        uint32_t vertexCount = 0;
        uint32_t indexCount = 0;
        std::vector<Vertex> vertices;
        std::vector<uint16_t> indices;
        std::vector<Draw> draws;
    };

    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode renderMode,
                  void** outVertices, void** outIndices) override;
    void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
    void DrawChunk(const ChannelAssigns& channels, uint32_t primitiveCount) override;

    // Every chunk refused.
    bool refuse = false;
    std::vector<Chunk> chunks;
    int refused = 0;
    // Draws asked for while no chunk was granted.
    int drawsWithoutChunk = 0;

private:
    std::vector<uint8_t> m_VertexMemory;
    std::vector<uint16_t> m_IndexMemory;
};

// An element that logs "<current camera> <its game object> <pixel rect>" for
// every draw.
class ProbeElement : public GUIElement
{
    VELTO_DECLARE_CLASS_WITH_ID(ProbeElement, GUIElement, 190, false)
public:
    ProbeElement(BaseAllocator* allocator, int32_t mode) : GUIElement(allocator, mode) {}
    void Draw(const Rectf& cameraPixelRect) override;
    Rectf GetScreenRect(const Rectf&) override { return Rectf(0.0f, 0.0f, 0.0f, 0.0f); }
};
std::vector<std::string>& DrawLog();
void DeclareGUITestClasses();

class GUITest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // An active game object with a transform at `position` (scale 0) and the
    // named components (besides the transform), on `layer`.
    Velto::GameObject& MakeObject(const char* name, const std::vector<const char*>& components,
                                  const Vector3f& position = Vector3f(0.0f, 0.0f, 0.0f), int32_t layer = 0);
    // A camera (depth = its order of making) with a GUILayer unless told not to.
    Camera& MakeCamera(const char* name, bool withGUILayer = true);
    // An enabled GUI texture at `position` with scale 0 and `inset`.
    GUITexture& MakeGUITexture(const char* name, Texture* texture, const Vector3f& position, const Rectf& inset,
                               int32_t layer = 0);
    // A texture of that data size, uploaded (a side that is not a power of
    // two gets its padded copy).
    Texture2D& MakeTexture(int width, int height, bool mipMaps = false);
    // The render manager renders the on-screen cameras once.
    void RenderFrame();

    static Transform& TransformOf(Velto::Component& component);
    template <class T>
    static T& ComponentOf(Velto::GameObject& gameObject)
    {
        return *gameObject.QueryComponent<T>();
    }

    TestGfxDevice device{kGfxRendererOpenGLES11};
    RecordingGUIVBO vbo;
    RenderManager* manager = nullptr;
    TimeManager* time = nullptr;
    std::vector<int32_t> gameObjects;
    std::vector<int32_t> objects;
    float nextDepth = 0.0f;
    std::unique_ptr<PersistentManager> persistent;

private:
    class NothingCulled final : public CameraRenderSeams
    {
    public:
        void Cull(Camera&, const CameraCullParameters&, VisibleNodeList&) override {}
    };
    NothingCulled m_Seams;
    TempFolder m_Folder;
};

} // namespace gui_tests
