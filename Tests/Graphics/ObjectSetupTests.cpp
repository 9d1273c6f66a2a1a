// The small pieces the built-in textures and the draw batcher stand on: the
// light falloff curve, the per-object device set-up and the transform of
// interleaved vertices into a packed batch buffer (kernels and plain loop).
#include "Runtime/Camera/ApplyObjectMatrix.h"
#include "Runtime/Camera/LightAttenuation.h"
#include "Runtime/Filters/Mesh/TransformVertices.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

TEST(LightAttenuation, FollowsTheCurveAndFadesToZeroAtTheRange)
{
    struct Case
    {
        float d;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 1.0f},
        {0.2f, 1.0f / 6.0f},
        // Just below the fade: the plain curve, 1/17.
        {0.6399f, 1.0f / (1.0f + 25.0f * 0.6399f)},
        // Halfway through the fade: half the curve.
        {0.82f, 0.5f / (1.0f + 25.0f * 0.82f)},
        {1.0f, 0.0f},
        {1.5f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CalculateLightAttenuation(c.d), c.expected, 1e-6f) << c.d;
}

TEST(ApplyObjectMatrix, SetsTheWorldMatrixAndFlipsWindingForMirroredObjects)
{
    TestGfxDevice device;
    SetGfxDevice(&device);
    Matrix4x4f matrix;
    matrix.SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
    const bool clockwise = device.IsFrontFaceClockwise();

    ApplyObjectMatrix(matrix.GetPtr(), 8);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(device.GetWorldMatrix()[i], matrix[i]) << i;
    EXPECT_NE(device.IsFrontFaceClockwise(), clockwise);

    // Scale without mirroring keeps the winding.
    for (int type : {4, 2, 1})
    {
        ApplyObjectMatrix(matrix.GetPtr(), type);
        EXPECT_EQ(device.IsFrontFaceClockwise(), clockwise) << type;
    }
    SetGfxDevice(nullptr);
}

namespace
{
// One interleaved vertex with every channel; each test picks which ones the
// transform sees.
struct FullVertex
{
    float position[3];
    float normal[3];
    uint32_t color;
    float uv0[2];
    float uv1[2];
    float tangent[4];
};

Matrix4x4f TestMatrix()
{
    // Rotation about z by 90 degrees, scale 2, translation (10, 20, 30).
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 0) = 0.0f;
    m.Get(0, 1) = -2.0f;
    m.Get(1, 0) = 2.0f;
    m.Get(1, 1) = 0.0f;
    m.Get(2, 2) = 2.0f;
    m.Get(0, 3) = 10.0f;
    m.Get(1, 3) = 20.0f;
    m.Get(2, 3) = 30.0f;
    return m;
}

enum ChannelBits
{
    kN = 1,
    kC = 2,
    kUV0 = 4,
    kUV1 = 8,
    kT = 16
};

// What the packed output must hold, worked out by hand for TestMatrix.
std::vector<float> Expected(const std::vector<FullVertex>& vertices, int channels)
{
    std::vector<float> out;
    for (const FullVertex& v : vertices)
    {
        out.push_back(-2.0f * v.position[1] + 10.0f);
        out.push_back(2.0f * v.position[0] + 20.0f);
        out.push_back(2.0f * v.position[2] + 30.0f);
        if (channels & kN)
        {
            out.push_back(-2.0f * v.normal[1]);
            out.push_back(2.0f * v.normal[0]);
            out.push_back(2.0f * v.normal[2]);
        }
        if (channels & kC)
        {
            float word;
            std::memcpy(&word, &v.color, 4);
            out.push_back(word);
        }
        if (channels & kUV0)
            out.insert(out.end(), v.uv0, v.uv0 + 2);
        if (channels & kUV1)
            out.insert(out.end(), v.uv1, v.uv1 + 2);
        if (channels & kT)
        {
            out.push_back(-2.0f * v.tangent[1]);
            out.push_back(2.0f * v.tangent[0]);
            out.push_back(2.0f * v.tangent[2]);
            out.push_back(v.tangent[3]);
        }
    }
    return out;
}
} // namespace

TEST(TransformVertices, EveryChannelCombinationPacksTheTransformedVertices)
{
    std::vector<FullVertex> vertices(3);
    for (int i = 0; i < 3; ++i)
    {
        const float f = float(i + 1);
        vertices[i] = FullVertex{{f, 2 * f, 3 * f},    {0.5f * f, -f, 0.25f}, 0x11223344u * uint32_t(i + 1),
                                 {0.1f * f, 0.2f * f}, {0.3f * f, 0.4f * f},  {f, 0.0f, -f, i == 1 ? -1.0f : 1.0f}};
    }
    const Matrix4x4f matrix = TestMatrix();
    // Every combination, among them the two the kernels cannot take (colour
    // and uv1 without uv0; a tangent without a normal), which take the plain loop.
    for (int channels = 0; channels < 32; ++channels)
    {
        SCOPED_TRACE("channels " + std::to_string(channels));
        const FullVertex& v = vertices[0];
        auto pick = [&](int bit, const void* p) { return (channels & bit) ? p : nullptr; };
        const std::vector<float> expected = Expected(vertices, channels);
        std::vector<float> out(expected.size() + 4, -99.0f);
        TransformVertices(v.position, pick(kN, v.normal), pick(kC, &v.color), pick(kUV0, v.uv0), pick(kUV1, v.uv1),
                          pick(kT, v.tangent), out.data(), matrix, vertices.size(), sizeof(FullVertex));
        for (size_t i = 0; i < expected.size(); ++i)
        {
            uint32_t a, b;
            std::memcpy(&a, &out[i], 4);
            std::memcpy(&b, &expected[i], 4);
            if (std::abs(out[i] - expected[i]) > 1e-5f && a != b)
                ADD_FAILURE() << "float " << i << ": " << out[i] << " != " << expected[i];
        }
        // Nothing written past the packed vertices.
        for (size_t i = expected.size(); i < out.size(); ++i)
            EXPECT_EQ(out[i], -99.0f) << i;

        std::vector<float> generic(expected.size() + 4, -99.0f);
        TransformVerticesStridedGeneric(v.position, pick(kN, v.normal), pick(kC, &v.color), pick(kUV0, v.uv0),
                                        pick(kUV1, v.uv1), pick(kT, v.tangent), generic.data(), matrix, vertices.size(),
                                        sizeof(FullVertex));
        EXPECT_EQ(std::memcmp(generic.data(), out.data(), out.size() * sizeof(float)), 0);
    }
}
