// The light component: its repairs, light texture and keyword, light matrix
// and falloff, and the uploads of the chosen lights into the device's
// built-in values and the keywords.

#include "Runtime/Camera/LightAttenuation.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/Camera/LightTestSupport.h"
#include "Tests/Common/LogCapture.h"

#include <cmath>
#include <functional>
#include <string>

namespace light_tests
{
namespace
{
// Covers bits 0 to 4, the light keywords; the constants below are bit numbers, so a test shifts
// them (1u << kKeywordPoint is 8) before comparing with the enabled mask. Number 2, a directional
// light with a cookie, has no constant and appears as a plain 2 in the cookie table.
constexpr uint32_t kLightKeywordBits = 0x1F;
constexpr int kKeywordSpot = 0;
constexpr int kKeywordDirectional = 1;
constexpr int kKeywordPoint = 3;
constexpr int kKeywordPointCookie = 4;

BuiltinShaderParams& Params()
{
    return GetGfxDevice().GetBuiltinParamValues();
}

// The curve is 1 / (1 + 25x), multiplied from x = 0.64 on by a linear fade that reaches 0 at x =
// 1. The sample at 0.6399 sits just before the fade, where the divisor is 1 + 25 * 0.64 = 17; at
// 0.82 the fade is (1 - 0.82) / 0.36 = 0.5. Past 1 the result has to stay 0 and not turn negative.
TEST(LightAttenuationTest, FalloffAtSamplePoints)
{
    EXPECT_FLOAT_EQ(CalculateLightAttenuation(0.0f), 1.0f);
    EXPECT_NEAR(CalculateLightAttenuation(0.6399f), 1.0f / 17.0f, 1e-4f);
    // Half-way through the fade the linear factor is 0.5.
    EXPECT_FLOAT_EQ(CalculateLightAttenuation(0.82f), 0.5f / (1.0f + 25.0f * 0.82f));
    EXPECT_FLOAT_EQ(CalculateLightAttenuation(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(CalculateLightAttenuation(1.5f), 0.0f);
}

class LightComponentTest : public LightTest
{
protected:
    // A cube map is created under its own class ID but handled as a Texture2D, so one cookie table
    // can hold both kinds. The check on InitTexture is an EXPECT because ASSERT macros cannot be
    // used in a function that returns a value.
    Texture2D& MakeTexture(int width, int height, bool cube = false)
    {
        auto* texture = static_cast<Texture2D*>(
            Object::CreateByClassID(cube ? CLASS_Cubemap : CLASS_Texture2D, 0, nullptr, kCreateObjectDefault));
        texture->ResetToDefaults();
        EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1));
        objects.push_back(texture);
        return *texture;
    }
    // Gives 0 when the global sheet has no _LightTexture0 entry yet, so a missing binding shows up
    // as a failed ID comparison and not as a null dereference.
    static TextureID BoundLightTexture0ID()
    {
        Prismal::TexEnv* env = Prismal::GetGlobalPropertySheet()->FindTexEnv(FastPropertyName("_LightTexture0"));
        return env ? env->GetTextureID() : 0;
    }
};

TEST_F(LightComponentTest, CheckConsistencyClampsAtTheBoundaries)
{
    // Each row writes one field, lets CheckConsistency repair it and reads it back. Every value
    // travels as a float so that one table serves all fields.
    struct Case
    {
        const char* field;
        std::function<void(Light&, float)> set;
        std::function<float(const Light&)> get;
        float stored;
        float repaired;
    };
    auto spotAngle = [](Light& l, float v) { l.SetSpotAngle(v); };
    auto getSpotAngle = [](const Light& l) { return l.GetSpotAngle(); };
    auto bias = [](Light& l, float v) { l.GetShadowsInternal().m_Bias = v; };
    auto getBias = [](const Light& l) { return l.GetShadows().m_Bias; };
    auto softness = [](Light& l, float v) { l.GetShadowsInternal().m_Softness = v; };
    auto getSoftness = [](const Light& l) { return l.GetShadows().m_Softness; };
    auto fade = [](Light& l, float v) { l.GetShadowsInternal().m_SoftnessFade = v; };
    auto getFade = [](const Light& l) { return l.GetShadows().m_SoftnessFade; };
    // The mode passes through float both ways; small whole numbers survive that exactly, so the
    // exact comparison at the end still holds.
    auto mode = [](Light& l, float v) { l.SetRenderMode(int32_t(v)); };
    auto getMode = [](const Light& l) { return float(l.GetRenderMode()); };
    // Rows go past the limits of a field, with spot angle 179 as the value exactly on a limit that
    // must not move. Intensity and shadow strength are in the table to pin down that they are not
    // clamped: -2 and 5 come back as they were.
    const Case cases[] = {
        {"spot angle 0", spotAngle, getSpotAngle, 0.0f, 1.0f},
        {"spot angle 200", spotAngle, getSpotAngle, 200.0f, 179.0f},
        {"spot angle 179", spotAngle, getSpotAngle, 179.0f, 179.0f},
        {"range -1", [](Light& l, float v) { l.SetRange(v); }, [](const Light& l) { return l.GetRange(); }, -1.0f,
         0.0f},
        {"cookie size -2", [](Light& l, float v) { l.SetCookieSize(v); },
         [](const Light& l) { return l.GetCookieSize(); }, -2.0f, 0.0f},
        {"bias -1", bias, getBias, -1.0f, 0.0f},
        {"bias 11", bias, getBias, 11.0f, 10.0f},
        {"softness 0.5", softness, getSoftness, 0.5f, 1.0f},
        {"softness 9", softness, getSoftness, 9.0f, 8.0f},
        {"softness fade 0.05", fade, getFade, 0.05f, 0.1f},
        {"softness fade 6", fade, getFade, 6.0f, 5.0f},
        {"intensity -2 is kept", [](Light& l, float v) { l.SetIntensity(v); },
         [](const Light& l) { return l.GetIntensity(); }, -2.0f, -2.0f},
        {"shadow strength 5 is kept", [](Light& l, float v) { l.GetShadowsInternal().m_Strength = v; },
         [](const Light& l) { return l.GetShadows().m_Strength; }, 5.0f, 5.0f},
        {"render mode 7", mode, getMode, 7.0f, 2.0f},
        {"render mode -3", mode, getMode, -3.0f, 0.0f},
    };
    Light& light = MakeLight(LightSpec());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        // The light is shared by all rows, so it is reset first; otherwise a value left by an
        // earlier row would still be in place during the next one.
        light.ResetToDefaults();
        c.set(light, c.stored);
        light.CheckConsistency();
        EXPECT_EQ(c.get(light), c.repaired);
    }
}

TEST_F(LightComponentTest, CookieKindsFollowTheLightType)
{
    Texture2D& square = MakeTexture(64, 64);
    Texture2D& wide = MakeTexture(64, 32);
    Texture2D& cube = MakeTexture(32, 32, true);
    // A point light keeps only a cube cookie, while spot and directional lights keep only a 2D
    // one. A dropped cookie must also give the keyword of the plain light: a point light with the
    // square texture ends at 3, with the cube at 4. A spot light has keyword 0 either way, so
    // there only the kept column tells the cases apart.
    struct Case
    {
        int32_t type;
        Texture2D* cookie;
        bool kept;
        int keyword;
    };
    const Case cases[] = {
        {kLightPoint, &square, false, kKeywordPoint},
        {kLightPoint, &cube, true, kKeywordPointCookie},
        {kLightSpot, &cube, false, kKeywordSpot},
        {kLightSpot, &square, true, kKeywordSpot},
        {kLightDirectional, &cube, false, kKeywordDirectional},
        {kLightDirectional, &square, true, 2},
    };
    Light& light = MakeLight(LightSpec());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + (c.cookie == &cube ? " cube" : " 2D"));
        LogCapture log;
        light.SetType(c.type);
        light.SetCookie(c.cookie);
        light.CheckConsistency();
        // Runs after CheckConsistency so that the texture and keyword checked below belong to the
        // cookie that survived the repair.
        light.AfterLoad(0);
        EXPECT_EQ(light.GetCookie().Get() != nullptr, c.kept);
        EXPECT_EQ(light.GetLightKeyword(), c.keyword);
        // The texture is compared only for kept cookies; without one it depends on the fallback of
        // the light type, which the tests below cover.
        if (c.kept)
        {
            EXPECT_EQ(light.GetLightTexture(), c.cookie);
        }
        // A cookie of the wrong kind is dropped silently. The capture is created anew in each
        // pass, so the count belongs to this row alone.
        EXPECT_EQ(log.Size(), 0u);
    }

    // The 64 x 32 texture is of the right kind for a spot light but not square. This is the one
    // rejection that logs, and it must do so exactly once.
    LogCapture log;
    light.SetType(kLightSpot);
    light.SetCookie(&wide);
    light.CheckConsistency();
    EXPECT_TRUE(light.GetCookie().IsNull());
    EXPECT_EQ(log.Count("Spotlight cookies must be square (width and height must be equal)"), 1);
}

TEST_F(LightComponentTest, SpotWithoutCookieFallsBackToRenderSettingsThenSoftThenNone)
{
    // The lookup runs once per process: an earlier case of this program may
    // have made it already, before "Soft.psd" was registered below.
    RenderSettings::ForgetDefaultSpotCookieForTests();
    Texture2D& settingsCookie = MakeTexture(16, 16);
    // Set before the light exists, because MakeLight already runs AfterLoad and the first check
    // looks at the result of that.
    settings->SetSpotCookie(&settingsCookie);
    LightSpec spec;
    spec.type = kLightSpot;
    Light& light = MakeLight(spec);
    EXPECT_EQ(light.GetLightTexture(), &settingsCookie);
    EXPECT_EQ(light.GetLightKeyword(), kKeywordSpot);

    // The built-in "Soft.psd", entered in the built-in resources table as
    // an object of the resources file that is already in memory.
    PathNamePersistentManager files;
    BuiltinResourceManager& resources = GetBuiltinResourceManager();
    // The instance ID is made from the resources file and local ID 7, and the object is created
    // under that ID. The 7 passed to RegisterResource has to be the same number, or the name would
    // lead to a different object.
    const int32_t softID = files.GetInstanceIDForFileObject(resources.GetResourceFile(), 7);
    auto* soft =
        static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, softID, nullptr, kCreateObjectDefault));
    soft->ResetToDefaults();
    resources.RegisterResource("Soft.psd", "Texture2D", 7);
    // With the cookie of the render settings gone, the next AfterLoad has to go one step further
    // and find "Soft.psd".
    settings->SetSpotCookie(PPtr<Texture2D>());
    light.AfterLoad(0);
    EXPECT_EQ(light.GetLightTexture(), soft);
    EXPECT_EQ(light.GetLightKeyword(), kKeywordSpot);

    // Destroyed by hand, which is why this texture never went into the objects list. The last
    // fallback is then no texture at all, yet the keyword must still be the spot one.
    Object::Destroy(soft);
    light.AfterLoad(0);
    EXPECT_EQ(light.GetLightTexture(), nullptr);
    EXPECT_EQ(light.GetLightKeyword(), kKeywordSpot);
}

TEST_F(LightComponentTest, PointWithoutCookieBindsTheAttenuationTexture)
{
    // The built-in textures have to exist before MakeLight runs AfterLoad on the new light. The
    // ASSERT stops the test early because the checks further down dereference the attenuation
    // texture.
    InitializeBuiltinTextures();
    ASSERT_NE(GetBuiltinAttenuationTexture(), nullptr);
    Light& light = MakeLight(LightSpec());
    EXPECT_EQ(light.GetLightTexture(), GetBuiltinAttenuationTexture());
    EXPECT_EQ(light.GetLightKeyword(), kKeywordPoint);
    // Choosing the texture and binding it are separate steps: this call puts it into the global
    // property sheet, where BoundLightTexture0ID looks for it.
    light.SetLightColorAndCookie(1.0f);
    EXPECT_EQ(BoundLightTexture0ID(), GetBuiltinAttenuationTexture()->GetTextureID());
    CleanupBuiltinTextures();
}

TEST_F(LightComponentTest, UnsupportedTypeLogsAndKeepsTextureKindAndKeyword)
{
    // Starts as a spot light, not the point light LightSpec defaults to, so the kind and keyword
    // that remain can be recognised as the earlier ones.
    LightSpec spec;
    spec.type = kLightSpot;
    Light& light = MakeLight(spec);
    light.SetType(7);
    light.AfterLoad(0);
    EXPECT_EQ(light.GetLightTextureKind(), kLightTextureSpot);
    EXPECT_EQ(light.GetLightKeyword(), kKeywordSpot);
    // Capturing starts only here, so the single message counted comes from FillDeviceLight and not
    // from the AfterLoad above.
    LogCapture log;
    VertexLightData data;
    // 42 is a marker: if it is still there afterwards, no attenuation was written for the unknown
    // type. The type number itself is copied all the same.
    data.quadAtten = 42.0f;
    light.FillDeviceLight(data);
    EXPECT_EQ(log.Count("Unsupported light type"), 1);
    EXPECT_EQ(data.quadAtten, 42.0f);
    EXPECT_EQ(data.type, 7);
}

TEST_F(LightComponentTest, LightMatrixMapsTheConeEdgeAndTheRange)
{
    LightSpec spec;
    spec.type = kLightSpot;
    spec.spotAngle = 60.0f;
    spec.range = 4.0f;
    Light& spot = MakeLight(spec);
    Matrix4x4f m;
    spot.ComputeLightMatrix(spot.GetWorldToLightMatrix(), m);
    // A point on the cone's edge at distance 5.
    const float d = 5.0f;
    // The light is at the origin without rotation, so world and light space agree. Half of the 60
    // degree cone is 30, which makes the edge 5 * tan(30) = 2.887; dividing by w must map that to
    // 0.5, whatever the distance.
    const float edge = d * std::tan(30.0f * float(M_PI) / 180.0f);
    const Vector4f p(edge, -edge, d, 1.0f);
    float out[4] = {};
    // The full four-component product is written out because the spot matrix is a projection and w
    // is needed for the division below.
    for (int r = 0; r < 4; ++r)
        out[r] = m.Get(r, 0) * p.x + m.Get(r, 1) * p.y + m.Get(r, 2) * p.z + m.Get(r, 3) * p.w;
    EXPECT_NEAR(out[0] / out[3], 0.5f, 1e-5f);
    EXPECT_NEAR(out[1] / out[3], -0.5f, 1e-5f);

    spec.type = kLightPoint;
    spec.position = Vector3f(1.0f, 0.0f, 0.0f);
    Light& point = MakeLight(spec);
    point.ComputeLightMatrix(point.GetWorldToLightMatrix(), m);
    // The light is at x = 1 with range 4, so the point at x = 3 lands at (3 - 1) / 4 = 0.5.
    const Vector3f q = m.MultiplyPoint3(Vector3f(3.0f, 0.0f, 0.0f));
    EXPECT_NEAR(q.x, 0.5f, 1e-6f);

    // A directional light without cookie leaves the output alone.
    spec.type = kLightDirectional;
    Light& directional = MakeLight(spec);
    m.SetScale(Vector3f(7.0f, 7.0f, 7.0f));
    directional.ComputeLightMatrix(directional.GetWorldToLightMatrix(), m);
    EXPECT_EQ(m.Get(0, 0), 7.0f);
}

// ---- Halos and flares through the seam

class RecordingLightEffects final : public LightEffects
{
public:
    // Counts every call but gives out handle 5 only to an enabled light that draws a halo and has
    // none yet.
    void UpdateHalo(Light& light) override
    {
        ++haloUpdates;
        if (light.GetDrawHalo() && light.GetEnabled() && light.GetHaloHandle() == 0)
            light.SetHaloHandle(5);
    }
    // Leaves the light's handle as it is, so a handle of 0 after disabling must have been cleared
    // by the light itself.
    void RemoveHalo(Light&) override { ++haloRemovals; }
    int haloUpdates = 0;
    int haloRemovals = 0;
};

TEST_F(LightComponentTest, ADisabledLightKeepsNoHaloHandle)
{
    RecordingLightEffects effects;
    // The effects object is a local and the light outlives it until TearDown, so the pointer has
    // to be set back to null before the test returns. The checks in between are EXPECTs, which do
    // not leave the test early.
    SetLightEffects(&effects);
    // Created disabled, so that SetEnabled(true) is a real change and the halo handle appears at
    // that point.
    Light& light = MakeLight(LightSpec(), false);
    light.SetDrawHalo(true);
    light.SetEnabled(true);
    EXPECT_EQ(light.GetHaloHandle(), 5);
    light.SetEnabled(false);
    EXPECT_EQ(light.GetHaloHandle(), 0);
    // The two empty values differ: 0 means no halo, -1 means no flare.
    EXPECT_EQ(light.GetFlareHandle(), -1);
    EXPECT_EQ(effects.haloRemovals, 1);
    SetLightEffects(nullptr);
}

TEST_F(LightComponentTest, RenderSettingsLoadRefreshesLightEffectsUnlessPlainLoad)
{
    RecordingLightEffects effects;
    MakeLight(LightSpec());
    MakeLight(LightSpec(), false);
    // Installed after both lights were made, so registering them does not add to the count and the
    // 2 below comes from the settings alone.
    SetLightEffects(&effects);
    settings->AfterLoad(1);
    EXPECT_EQ(effects.haloUpdates, 0);
    settings->AfterLoad(0);
    // Every live light, enabled or not.
    EXPECT_EQ(effects.haloUpdates, 2);
    SetLightEffects(nullptr);
}

// ---- Uploads

class LightUploadTest : public LightComponentTest
{
protected:
    // A block followed by its lights, as the loops' buffer holds it.
    ForwardLightsBlock& MakeBlock(std::vector<Light*> additive, std::vector<Light*> vertex)
    {
        // All blocks share this one storage. A reference from an earlier MakeBlock must not be
        // used once the next one is built, since its bytes are written over.
        storage.Rewind(0);
        // Header and light pointers are taken in a single Append so that they lie next to each
        // other. The header is then assigned as a whole, because rewound storage can still hold
        // the previous block.
        auto* block = static_cast<ForwardLightsBlock*>(
            storage.Append(sizeof(ForwardLightsBlock) + sizeof(Light*) * (additive.size() + vertex.size())));
        *block = ForwardLightsBlock{};
        block->addLightCount = int32_t(additive.size());
        block->vertexLightCount = int32_t(vertex.size());
        block->lastAddLightBlend = 1.0f;
        block->lastVertexLightBlend = 1.0f;
        // Additive lights come first and vertex lights directly after them; the two counts are all
        // that separates the groups.
        auto** lights = const_cast<Light**>(block->GetLights());
        for (Light* light : additive)
            *lights++ = light;
        for (Light* light : vertex)
            *lights++ = light;
        return *block;
    }
    Light& PointAt(float x, float intensity, float range = 10.0f)
    {
        LightSpec spec;
        // Each axis gets its own multiple and each colour channel its own value, so swapped
        // components show up: PointAt(2, ...) stands at (2, 4, 6).
        spec.position = Vector3f(x, 2.0f * x, 3.0f * x);
        spec.intensity = intensity;
        spec.range = range;
        spec.color = ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f);
        return MakeLight(spec);
    }
    static bool KeywordOn(const char* name)
    {
        return (GetEnabledShaderKeywords() & (1u << GetShaderKeywordIndex(name))) != 0;
    }

    GrowableByteBuffer storage;
};

TEST_F(LightUploadTest, SHCoefficientsBecomeTheSevenVectors)
{
    // Coefficient k of channel c is k + 1 + 10c, which makes every input distinct: red runs from 1
    // to 9, green from 11 to 19 and blue from 21 to 29. A wrong index or channel therefore gives a
    // wrong number.
    ForwardLightsBlock& block = MakeBlock({}, {});
    for (int k = 0; k < 9; ++k)
        for (int c = 0; c < 3; ++c)
            block.sh[k][c] = float(k + 1) + 10.0f * float(c);
    SetForwardBaseLightConstants(block);
    // Green channel: S_k = k + 11.
    const Vector4f a = Params().GetVectorParam(kShaderVecSHAg);
    EXPECT_FLOAT_EQ(a.x, -0.32573497f * 14.0f);
    EXPECT_FLOAT_EQ(a.y, -0.32573497f * 12.0f);
    EXPECT_FLOAT_EQ(a.z, 0.32573497f * 13.0f);
    // Coefficient 6 belongs to a 3z² - 1 term, which is split in two: the -1 part joins the
    // constant here, and the 3z² part is b.z below, with three times the factor (0.23654369 = 3 *
    // 0.07884789).
    EXPECT_FLOAT_EQ(a.w, 0.28209478f * 11.0f - 0.07884789f * 17.0f);
    const Vector4f b = Params().GetVectorParam(kShaderVecSHBr);
    EXPECT_FLOAT_EQ(b.x, 0.2731371f * 5.0f);
    EXPECT_FLOAT_EQ(b.y, -0.2731371f * 6.0f);
    EXPECT_FLOAT_EQ(b.z, 0.23654369f * 7.0f);
    EXPECT_FLOAT_EQ(b.w, -0.2731371f * 8.0f);
    EXPECT_EQ(Params().GetVectorParam(kShaderVecSHC),
              Vector4f(0.13656855f * 9.0f, 0.13656855f * 19.0f, 0.13656855f * 29.0f, 1.0f));
}

TEST_F(LightUploadTest, VertexLightsCarryTheBlendsAndUnusedSlotsAreDark)
{
    Light* lights[4] = {&PointAt(1.0f, 1.0f, 5.0f), &PointAt(2.0f, 2.0f), &PointAt(3.0f, 3.0f), &PointAt(4.0f, 4.0f)};
    ForwardLightsBlock& four = MakeBlock({}, {lights[0], lights[1], lights[2], lights[3]});
    four.lastAddLightBlend = 0.25f;
    four.lastVertexLightBlend = 0.4f;
    SetForwardBaseLightConstants(four);
    EXPECT_TRUE(KeywordOn("VERTEXLIGHT_ON"));
    // Light 0 is the split light: 2 x intensity x (1 - 0.25).
    EXPECT_EQ(Params().GetVectorParam(kShaderVecLightColor0), Vector4f(1.5f, 0.75f, 0.375f, 1.5f));
    EXPECT_EQ(Params().GetVectorParam(kShaderVecLightColor0 + 1), Vector4f(4.0f, 2.0f, 1.0f, 4.0f));
    // The last vertex light carries the other blend: 2 * intensity 4 * 0.4 = 3.2 in the red
    // channel.
    EXPECT_FLOAT_EQ(Params().GetVectorParam(kShaderVecLightColor0 + 3).x, 2.0f * 4.0f * 0.4f);
    // Positions are stored by axis: one vector holds the x of all four lights, with light i in
    // component i.
    EXPECT_EQ(Params().GetVectorParam(kShaderVec4LightPosX0), Vector4f(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_EQ(Params().GetVectorParam(kShaderVec4LightPosZ0), Vector4f(3.0f, 6.0f, 9.0f, 12.0f));
    // Attenuation is 25 / range²: range 5 gives 25 / 25 = 1 and range 10 gives 25 / 100 = 0.25.
    EXPECT_FLOAT_EQ(Params().GetVectorParam(kShaderVec4LightAtten0).x, 1.0f);
    EXPECT_FLOAT_EQ(Params().GetVectorParam(kShaderVec4LightAtten0).y, 0.25f);

    ForwardLightsBlock& two = MakeBlock({}, {lights[1], lights[2]});
    SetForwardBaseLightConstants(two);
    EXPECT_EQ(Params().GetVectorParam(kShaderVec4LightPosY0), Vector4f(4.0f, 6.0f, 0.0f, 0.0f));
    // An unused slot gets attenuation 1 and is dark only through its zero colour. Both slots were
    // filled by the four-light block before, so the zeros prove that they were written again.
    EXPECT_EQ(Params().GetVectorParam(kShaderVec4LightAtten0).z, 1.0f);
    EXPECT_EQ(Params().GetVectorParam(kShaderVec4LightAtten0).w, 1.0f);
    EXPECT_EQ(Params().GetVectorParam(kShaderVecLightColor0 + 2), Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(Params().GetVectorParam(kShaderVecLightColor0 + 3), Vector4f(0.0f, 0.0f, 0.0f, 0.0f));

    // No vertex lights: the keyword goes off and the values stay.
    ForwardLightsBlock& none = MakeBlock({lights[3]}, {});
    SetForwardBaseLightConstants(none);
    EXPECT_FALSE(KeywordOn("VERTEXLIGHT_ON"));
    EXPECT_EQ(Params().GetVectorParam(kShaderVec4LightPosY0), Vector4f(4.0f, 6.0f, 0.0f, 0.0f));
}

TEST_F(LightUploadTest, MainLightOrNoneSetsTheBasePassLight)
{
    // Filled with 9s first, so the zeros afterwards can only come from the call and not from an
    // untouched value.
    Params().SetVectorParam(kShaderVecLightColor0Forward, Vector4f(9.0f, 9.0f, 9.0f, 9.0f));
    SetForwardBaseLightConstants(MakeBlock({}, {}));
    EXPECT_EQ(Params().GetVectorParam(kShaderVecLightColor0Forward), Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(KeywordOn("VERTEXLIGHT_ON"));

    LightSpec spec;
    spec.type = kLightDirectional;
    // A quarter turn about y swings the light's forward axis from +z to +x, so the direction
    // towards the light is -x. The w of 0 marks a direction, not a position.
    spec.rotation = Degrees(Vector3f(0.0f, 1.0f, 0.0f), 90.0f);
    spec.intensity = 0.5f;
    Light& sun = MakeLight(spec);
    ForwardLightsBlock& block = MakeBlock({}, {});
    block.mainLight = &sun;
    SetForwardBaseLightConstants(block);
    // Towards the light: the direction of (0, 0, -1), here -x.
    const Vector4f position = Params().GetVectorParam(kShaderVecWorldSpaceLightPos0);
    EXPECT_NEAR(position.x, -1.0f, 1e-6f);
    EXPECT_NEAR(position.z, 0.0f, 1e-6f);
    EXPECT_EQ(position.w, 0.0f);
    // Equal to intensity 0.5 times white: this colour is not doubled, unlike the vertex light
    // colours above.
    EXPECT_EQ(Params().GetVectorParam(kShaderVecLightColor0Forward), Vector4f(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(GetEnabledShaderKeywords() & kLightKeywordBits, 1u << kKeywordDirectional);
}

TEST_F(LightUploadTest, AdditiveLightPositionMatrixFadeAndTexture)
{
    Texture2D& cookie = MakeTexture(8, 8, true);
    LightSpec spec;
    spec.position = Vector3f(1.0f, 2.0f, 3.0f);
    spec.range = 4.0f;
    spec.intensity = 2.0f;
    Light& point = MakeLight(spec);
    point.SetCookie(&cookie);
    // MakeLight already ran AfterLoad without a cookie, so it has to run again before the cookie
    // counts.
    point.AfterLoad(0);
    // Two bits are set beforehand: the spot keyword, which the call must replace, and bit 20
    // outside the light group, which it must leave on.
    SetEnabledShaderKeywords(1u << kKeywordSpot | 1u << 20);
    SetForwardAddLightConstants(point, 0.25f);
    EXPECT_EQ(Params().GetVectorParam(kShaderVecWorldSpaceLightPos0), Vector4f(1.0f, 2.0f, 3.0f, 1.0f));
    Matrix4x4f expected;
    // The expected matrix comes from the light's own method, so this checks only that it was
    // uploaded; its values are tested in LightMatrixMapsTheConeEdgeAndTheRange.
    point.ComputeLightMatrix(point.GetWorldToLightMatrix(), expected);
    EXPECT_TRUE(Params().GetMatrixParam(kShaderMatLightMatrix).NearlyEqual(expected, 1e-6f));
    EXPECT_EQ(GetEnabledShaderKeywords(), 1u << kKeywordPointCookie | 1u << 20);
    // Intensity 2 times the fade of 0.25 gives 0.5.
    EXPECT_EQ(Params().GetVectorParam(kShaderVecLightColor0Forward), Vector4f(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(BoundLightTexture0ID(), cookie.GetTextureID());

    // A light whose texture does not resolve leaves _LightTexture0 alone.
    spec.type = kLightDirectional;
    Light& sun = MakeLight(spec);
    SetForwardAddLightConstants(sun, 1.0f);
    EXPECT_EQ(BoundLightTexture0ID(), cookie.GetTextureID());
    EXPECT_EQ(Params().GetVectorParam(kShaderVecWorldSpaceLightPos0).w, 0.0f);
}

TEST_F(LightUploadTest, SetupVertexLightsStopsAtTheDeviceLimit)
{
    std::vector<Light*> lights;
    for (int i = 0; i < 6; ++i)
        lights.push_back(&PointAt(float(i), 1.0f));
    GetGraphicsCaps().maxVertexLights = 4;
    SetupVertexLights(6, lights.data());
    EXPECT_EQ(device.setLightCalls, 4);
    // The first slot after the used ones is switched off even when the limit cuts the list, so
    // index 4 follows lights 0 to 3.
    EXPECT_EQ(device.lastDisabledLight, 4);
    EXPECT_EQ(device.lights[3].position[0], 3.0f);

    GetGraphicsCaps().maxVertexLights = 8;
    SetupVertexLights(2, lights.data());
    // The device's counter runs on from the first part: 4 + 2 = 6.
    EXPECT_EQ(device.setLightCalls, 6);
    EXPECT_EQ(device.lastDisabledLight, 2);
}
} // namespace
} // namespace light_tests
