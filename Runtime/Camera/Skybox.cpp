#include "Runtime/Camera/Skybox.h"

#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/subshader.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <cstring>

namespace
{
constexpr int kFaceCount = 6;
constexpr int kFloatsPerVertex = 5;
constexpr int kFloatsPerFace = 4 * kFloatsPerVertex;
// Position and first texture coordinate.
constexpr uint32_t kChannelMask = (1u << kVertexChannelVertex) | (1u << kVertexChannelTexCoord0);

// {x, y, z, u, v} per vertex, faces +z, -z, +x, -x, +y, -y.
const float kFaces[kFaceCount][kFloatsPerFace] = {
    {-1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, -1, 1, 1, 0, -1, -1, 1, 0, 0},
    {1, 1, -1, 0, 1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 0, 1, -1, -1, 0, 0},
    {1, 1, 1, 0, 1, 1, 1, -1, 1, 1, 1, -1, -1, 1, 0, 1, -1, 1, 0, 0},
    {-1, 1, -1, 0, 1, -1, 1, 1, 1, 1, -1, -1, 1, 1, 0, -1, -1, -1, 0, 0},
    {-1, 1, -1, 0, 1, 1, 1, -1, 1, 1, 1, 1, 1, 1, 0, -1, 1, 1, 0, 0},
    {-1, -1, 1, 0, 1, 1, -1, 1, 1, 1, 1, -1, -1, 1, 0, -1, -1, -1, 0, 0},
};
// The quad of shaders that are not six-sided: the -z face.
constexpr int kSingleQuadFace = 1;

// One quad from the dynamic buffer with `pass`; a chunk that cannot be had,
// or a pass that gives no binding, draws nothing.
void DrawFace(GfxDevice& device, int face, Velto::Material& material, Shader* shader, int pass)
{
    DynamicVBO& vbo = device.GetDynamicVBO();
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!vbo.GetChunk(kChannelMask, 4, 0, DynamicVBO::kDrawQuads, &vertices, &indices))
        return;
    std::memcpy(vertices, kFaces[face], sizeof(kFaces[face]));
    vbo.ReleaseChunk(4, 0);
    if (const ChannelAssigns* channels = material.SetPassWithShader(pass, shader, 0))
        vbo.DrawChunk(*channels, 2);
}
} // namespace

const float* GetSkyboxFaceVertices(int face)
{
    return face >= 0 && face < kFaceCount ? kFaces[face] : nullptr;
}

Velto::Material* GetCameraSkyboxMaterial(const Camera& /*camera*/)
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    return settings ? settings->GetSkyboxMaterial().Get() : nullptr;
}

void DrawSkybox(Velto::Material* material, Camera& camera)
{
    if (!material || !IsGfxDevice())
        return;
    Shader* shader = material->GetShaderOrDefault();
    const Prismal::IntShader* parsed = shader ? shader->GetParsedShader() : nullptr;
    if (!parsed || parsed->GetSubShaderCount() == 0)
        return;
    // Unsupported passes lower the count: with none left there is nothing
    // to draw the quad with.
    const int passCount = parsed->GetSubShader(0).GetValidPassCount();
    if (passCount <= 0)
        return;

    GfxDevice& device = GetGfxDevice();
    SavedDeviceMatrices saved;
    SaveDeviceMatrices(device, saved);

    const CameraSettings& settings = camera.GetSettings();
    const float nearPlane = 0.01f * settings.nearClip;
    const float farPlane = settings.farClip;
    Matrix4x4f projection;
    if (settings.orthographic)
        projection.SetIdentity();
    else
        projection.SetPerspective(settings.fieldOfView, camera.GetAspect(), nearPlane, farPlane);
    // The far plane moved to infinity, just short of it so depth stays below 1.
    projection[10] = -0.999999f;
    projection[11] = -1.0f;
    projection[14] = -1.999999f * nearPlane;

    const float scale = 10.0f * farPlane;
    Matrix4x4f world;
    world.SetScale(Vector3f(scale, scale, scale));
    if (passCount == kFaceCount)
    {
        const Vector3f position = camera.GetWorldPosition();
        world[12] = position.x;
        world[13] = position.y;
        world[14] = position.z;
        device.SetWorldMatrix(world.GetPtr());
        device.SetProjectionMatrix(projection.GetPtr());
        for (int face = 0; face < kFaceCount; ++face)
            DrawFace(device, face, *material, shader, face);
    }
    else
    {
        // A quad facing the camera whatever its rotation; the view goes
        // first, since setting it resets the world matrix.
        device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
        device.SetWorldMatrix(world.GetPtr());
        device.SetProjectionMatrix(projection.GetPtr());
        DrawFace(device, kSingleQuadFace, *material, shader, 0);
    }
    RestoreDeviceMatrices(device, saved);
}
