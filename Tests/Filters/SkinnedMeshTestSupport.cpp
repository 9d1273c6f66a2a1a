/*
 * Builds the scene that skinned renderer tests run in and takes it down again. SetUp installs the
 * device, the object model and two managers; NewBar then makes bones, renderer and mesh through
 * NewObject and NewBarMesh, which note instance IDs in the list TearDown destroys from. BendBar
 * and BentPosition are a pair: one poses the second bone, the other predicts the result. Log
 * capture goes through one static list, so only one SkinnedLogLines should be alive at a time.
 */
#include "Tests/Filters/SkinnedMeshTestSupport.h"

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/MeshRegistration.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <cmath>
#include <cstring>

namespace skinned_tests
{
namespace
{
// The observer is a plain function with no object to write to, so the lines live in a static.
std::vector<SkinnedLogLines::Line>& Lines()
{
    static std::vector<SkinnedLogLines::Line> lines;
    return lines;
}

void Observe(const LogEntryView& entry)
{
    Lines().push_back({entry.message, entry.contextInstanceID});
}

constexpr int kBarColumns = 5;
} // namespace

SkinnedLogLines::SkinnedLogLines()
{
    Lines().clear();
    SetLogObserver(&Observe);
}

SkinnedLogLines::~SkinnedLogLines()
{
    SetLogObserver(nullptr);
}

std::vector<SkinnedLogLines::Line> SkinnedLogLines::Take()
{
    // Moving out leaves the static list empty, so the next call returns only lines logged since
    // this one.
    return std::move(Lines());
}

int SkinnedLogLines::Count(const std::vector<Line>& lines, const std::string& message)
{
    int n = 0;
    for (const Line& line : lines)
        n += line.message == message;
    return n;
}

// Relies on the position being the first field of each record. v must be below the number of
// vertices in the stream.
Vector3f SkinnedBar::StreamPosition(int v) const
{
    const TestDeviceVBO& vbo = VBO();
    Vector3f p;
    std::memcpy(&p, vbo.stream.data() + size_t(v) * size_t(vbo.streamStride), sizeof(p));
    return p;
}

void SkinnedFixture::SetUp()
{
    SetGfxDevice(&device);
    StartObjectModelForTests(&RegisterMeshClasses);
    auto* scene = static_cast<Velto::Scene*>(Object::CreateByClassID(CLASS_Scene, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kScene, scene);
    quality =
        static_cast<QualitySettings*>(Object::CreateByClassID(CLASS_QualitySettings, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kQualitySettings, quality);
    // One bone per vertex is what BentPosition assumes. Only the level current at this moment
    // changes; other levels keep their own weights.
    SetBlendWeights(quality->GetCurrentIndex(), 1);
}

void SkinnedFixture::TearDown()
{
    // Comes first so that no skinning is still pending when the objects are destroyed.
    SkinnedMeshRenderer::FinishPendingSkinning(false);
    for (int32_t id : objects)
    {
        // IDs are kept instead of pointers because a test, or an earlier hierarchy destroyed in
        // this loop, may already have removed the object.
        Object* object = Object::LookupInstanceID(id);
        if (!object)
            continue;
        if (auto* gameObject = dynamic_cast<Velto::GameObject*>(object))
            DestroyGameObjectHierarchy(*gameObject);
        else
            Object::Destroy(object);
    }
    objects.clear();
    EXPECT_TRUE(SkinnedMeshRenderer::GetSkinList().empty());
    // Each manager leaves the table before it is destroyed, so a lookup cannot find a dead one.
    // The device is unset last, after everything created on top of it is gone.
    ManagerTable::Set(kQualitySettings, nullptr);
    Object::Destroy(quality);
    Object* scene = ManagerTable::Get(kScene);
    ManagerTable::Set(kScene, nullptr);
    Object::Destroy(scene);
    SetGfxDevice(nullptr);
}

void SkinnedFixture::SetBlendWeights(int level, int weights)
{
    quality->GetLevel(level).blendWeights = weights;
}

void SkinnedFixture::SetQualityLevel(int level)
{
    quality->m_EditorQuality = level;
}

Velto::GameObject& SkinnedFixture::NewObject(const char* name, const std::vector<const char*>& components)
{
    std::vector<const char*> names{"Transform"};
    names.insert(names.end(), components.begin(), components.end());
    names.push_back(nullptr);
    Velto::GameObject* gameObject = CreateGameObjectWithComponents(name, names.data());
    objects.push_back(gameObject->GetInstanceID());
    return *gameObject;
}

Mesh* SkinnedFixture::NewBarMesh(uint32_t channels)
{
    auto* mesh = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
    objects.push_back(mesh->GetInstanceID());
    std::vector<Vector3f> vertices;
    std::vector<BoneInfluence> skin;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < kBarColumns; ++column)
        {
            const float x = 0.5f * float(column);
            vertices.emplace_back(x, 0.2f * float(row), 0.0f);
            // Slots not written below keep their defaults, so bone index 0 is implied for the left
            // columns and for the first slot of the shared column.
            BoneInfluence influence;
            if (column < 2)
                influence.weight[0] = 1.0f;
            else if (column > 2)
            {
                influence.weight[0] = 1.0f;
                influence.boneIndex[0] = 1;
            }
            else
            {
                influence.weight[0] = 0.5f;
                influence.weight[1] = 0.5f;
                influence.boneIndex[1] = 1;
            }
            skin.push_back(influence);
        }
    const int n = int(vertices.size());
    EXPECT_TRUE(mesh->SetVertices(vertices.data(), n));
    if (channels & (1u << kVertexChannelNormal))
    {
        const std::vector<Vector3f> normals(size_t(n), Vector3f(0, 0, 1));
        EXPECT_TRUE(mesh->SetNormals(normals.data(), n));
    }
    if (channels & (1u << kVertexChannelColor))
    {
        const std::vector<ColorRGBAf> colors(size_t(n), ColorRGBAf(1, 0, 0, 1));
        EXPECT_TRUE(mesh->SetColors(colors.data(), n));
    }
    if (channels & (1u << kVertexChannelTexCoord0))
    {
        std::vector<Vector2f> uv;
        for (const Vector3f& v : vertices)
            uv.emplace_back(v.x, v.y);
        EXPECT_TRUE(mesh->SetUV(uv.data(), n));
    }
    if (channels & (1u << kVertexChannelTangent))
    {
        const std::vector<Vector4f> tangents(size_t(n), Vector4f(1, 0, 0, -1));
        EXPECT_TRUE(mesh->SetTangents(tangents.data(), n));
    }
    EXPECT_TRUE(mesh->SetBoneWeights(skin.data(), n));
    Matrix4x4f poses[2];
    poses[0].SetIdentity();
    // Undoes bone 1's rest position: a vertex at x 2 becomes 1 in bone space and returns to 2
    // while the bone stands unturned at x 1.
    poses[1].SetTranslate(Vector3f(-1, 0, 0));
    mesh->SetBindPoses(poses, 2);
    std::vector<uint32_t> indices;
    for (uint32_t c = 0; c + 1 < kBarColumns; ++c)
    {
        // Vertices are stored row by row, so the one above column c is c + 5; the first quad
        // becomes triangles 0, 1, 5 and 1, 6, 5.
        const uint32_t a = c, b = c + 1, d = c + kBarColumns, e = c + 1 + kBarColumns;
        indices.insert(indices.end(), {a, b, d, b, e, d});
    }
    EXPECT_TRUE(mesh->SetTriangles(indices.data(), int(indices.size()), 0, false));
    mesh->RecalculateBounds();
    return mesh;
}

SkinnedBar SkinnedFixture::NewBar(const char* name, uint32_t channels, bool fromFile)
{
    SkinnedBar bar;
    for (int b = 0; b < 2; ++b)
    {
        Velto::GameObject& bone = NewObject(b == 0 ? "bone0" : "bone1", {});
        bone.QueryComponent<Transform>()->SetLocalPosition(Vector3f(float(b), 0, 0));
        bar.bones.push_back(&bone);
    }
    bar.object = &NewObject(name, {"SkinnedMeshRenderer"});
    bar.renderer = bar.object->QueryComponent<SkinnedMeshRenderer>();
    EXPECT_NE(bar.renderer, nullptr);
    bar.renderer->SetMaterialCount(1);
    bar.renderer->SetBones({PPtr<Transform>(&bar.BoneTransform(0)), PPtr<Transform>(&bar.BoneTransform(1))});
    bar.mesh = NewBarMesh(channels);
    // The flag is on only around SetSharedMesh, so that this call sees a renderer as if loaded
    // from a file; it is cleared again straight after.
    bar.renderer->SetPersistent(fromFile);
    bar.renderer->SetSharedMesh(bar.mesh);
    bar.renderer->SetPersistent(false);
    return bar;
}

void BendBar(const SkinnedBar& bar)
{
    bar.BoneTransform(1).SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), float(M_PI / 2)));
}

Vector3f BentPosition(const Mesh& mesh, int v)
{
    const Vector3f p = mesh.GetVertices()[size_t(v)];
    // With one bone per vertex the shared vertices at x 1 follow bone 0 and stay put. Their x is
    // 0.5 * 2, which is exact, so the comparison includes them.
    if (p.x <= 1.0f)
        return p;
    // The offset from the pivot, (x - 1, y), turns into (-y, x - 1), and the pivot's 1 is added
    // back to x: (2, 0.2) goes to (0.8, 1).
    return Vector3f(1.0f - p.y, p.x - 1.0f, 0.0f);
}

ChannelAssigns PositionChannels()
{
    ChannelAssigns channels;
    channels.Bind(kVertexChannelVertex, kShaderInputVertex);
    return channels;
}
} // namespace skinned_tests
