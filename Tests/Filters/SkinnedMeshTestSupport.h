#pragma once
// Skinned mesh renderers on game objects over the recording device, whose
// buffers keep an interleaved stream that the renderer maps and writes (or
// refuse the map when asked). The standard scene: a bar along x from 0 to 2
// (two rows of five vertices, y 0 and 0.2) skinned to two bones at x 0 and
// x 1; vertices left of x 1 follow bone 0, right of it bone 1, and the two at
// x 1 are shared half and half.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class QualitySettings;

namespace skinned_tests
{
// Log entries while alive.
class SkinnedLogLines
{
public:
    struct Line
    {
        std::string message;
        int32_t context;
    };
    SkinnedLogLines();
    ~SkinnedLogLines();
    SkinnedLogLines(const SkinnedLogLines&) = delete;
    SkinnedLogLines& operator=(const SkinnedLogLines&) = delete;
    std::vector<Line> Take();
    // How many taken lines carry this message.
    static int Count(const std::vector<Line>& lines, const std::string& message);
};

// The bar's renderer and what it is made of.
struct SkinnedBar
{
    Velto::GameObject* object = nullptr;
    SkinnedMeshRenderer* renderer = nullptr;
    Mesh* mesh = nullptr;
    std::vector<Velto::GameObject*> bones;

    TestDeviceVBO& VBO() const { return *dynamic_cast<TestDeviceVBO*>(renderer->GetVBO()); }
    Transform& BoneTransform(size_t bone) const { return *bones[bone]->QueryComponent<Transform>(); }
    Transform& OwnTransform() const { return *object->QueryComponent<Transform>(); }
    // Vertex v's position in the buffer's stream.
    Vector3f StreamPosition(int v) const;
};

class SkinnedFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // An active bar; `channels` adds normals (bit 1), colours (bit 2), uv0
    // (bit 3) and tangents (bit 5) to the mesh. A bar as if read from a file
    // gets its mesh without the immediate bounds of one a script sets up.
    SkinnedBar NewBar(const char* name, uint32_t channels = 0, bool fromFile = false);
    // The bar's skin with weights (w0, w1) on the shared vertices.
    Mesh* NewBarMesh(uint32_t channels);
    Velto::GameObject& NewObject(const char* name, const std::vector<const char*>& components);
    // The current quality level's blend weights.
    void SetBlendWeights(int level, int weights);
    void SetQualityLevel(int level);

    TestGfxDevice device;
    QualitySettings* quality = nullptr;
    std::vector<int32_t> objects;
};

// Bone 1 turned 90 degrees about z: the right half of the bar stands up.
void BendBar(const SkinnedBar& bar);
// Where vertex v of the bar goes with one bone per vertex after BendBar.
Vector3f BentPosition(const Mesh& mesh, int v);
ChannelAssigns PositionChannels();
} // namespace skinned_tests
