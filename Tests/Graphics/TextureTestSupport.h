#pragma once
// A texture class of our own for the texture, property-sheet and environment
// tests (its dimension, sizes and mip maps are fields; it counts its uploads
// and stores its settings the way the texture classes do), and a fixture with
// the shaders library registered, a recording device current and the global
// properties made.

#include "External/prismal/Library/properties.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/ShaderRegistration.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

constexpr int32_t kTestTextureClassID = 165;

class TestTexture final : public Texture
{
    VELTO_DECLARE_CLASS_WITH_ID(TestTexture, Texture, kTestTextureClassID, false)
    VELTO_DECLARE_TRANSFER(TestTexture)
public:
    TestTexture(BaseAllocator* allocator, int32_t mode) : Texture(allocator, mode) {}

    int GetDimension() const override { return dimension; }
    bool ExtractImage(ImageReference*, int) const override { return false; }
    int GetDataWidth() const override { return width; }
    int GetDataHeight() const override { return height; }
    int GetDeviceWidth() const override { return deviceWidth; }
    int GetDeviceHeight() const override { return deviceHeight; }
    bool HasMipMap() const override { return mipMap; }
    void UploadToGfxDevice() override { Uploads().push_back(GetInstanceID()); }

    // Instance identifiers in upload order, across all test textures.
    static std::vector<int32_t>& Uploads();

    int dimension = kTexDim2D;
    int width = 4;
    int height = 4;
    int deviceWidth = 4;
    int deviceHeight = 4;
    bool mipMap = false;
};

void DeclareTextureTestClasses();

class TextureFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A live test texture of the dimension; with onDevice the device knows
    // its identifier. Destroyed in TearDown unless the test destroyed it.
    TestTexture* MakeTexture(int dimension = kTexDim2D, bool onDevice = true);
    // Destroys it now (a later TearDown leaves it alone).
    void DestroyTexture(TestTexture* texture);

    static FastPropertyName Name(const char* name) { return FastPropertyName(name); }

    TestGfxDevice device;
    std::vector<int32_t> m_Textures;
};
