#pragma once
// Passes, subshaders and parsed shaders on the recording device: a fixture
// with the global property state, and small builders for passes and programs.
#include "External/prismal/Library/pass.h"
#include "External/prismal/Library/programvariants.h"
#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/shaderstate.h"
#include "External/prismal/Library/shadertags.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <string>

// A program the device either runs or not, with its own input binding and
// texture parameters; counts its live instances.
class TestGpuProgram final : public GpuProgram
{
public:
    explicit TestGpuProgram(bool supported = true)
    {
        m_NotSupported = !supported;
        ++Live();
    }
    ~TestGpuProgram() override { --Live(); }
    void Apply(const Prismal::PropertySheet*) override {}
    const ChannelAssigns* GetChannels() const override { return &channels; }
    const GpuProgramParameters* GetParams() const override { return &params; }
    static int& Live()
    {
        static int live = 0;
        return live;
    }

    ChannelAssigns channels;
    GpuProgramParameters params;
};

class ShaderModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetGfxDevice(&device);
        Prismal::InitializeGlobalProperties();
        SetEnabledShaderKeywords(0);
        Prismal::SetGlobalFogMode(0);
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasExtraBlendFactors = true;
        caps.hasSeparateAlphaBlend = true;
    }
    void TearDown() override
    {
        Prismal::CleanupGlobalProperties();
        ResetGraphicsCaps();
        SetEnabledShaderKeywords(0);
        Prismal::SetGlobalFogMode(0);
        SetGfxDevice(nullptr);
    }

    // A normal pass with the device's default state objects.
    Prismal::Pass* MakePass(const GfxBlendState& blend = GfxBlendState())
    {
        Prismal::Pass* pass = new Prismal::Pass(Prismal::Pass::kNormal);
        pass->GetState().CreateStates(blend, GfxDepthState(), GfxRasterState());
        return pass;
    }
    static void Tag(Prismal::ShaderTagMap& tags, const char* name, const char* value)
    {
        tags[Prismal::GetShaderTagID(name)] = Prismal::GetShaderTagID(value);
    }
    // A set with one supported variant per mask.
    static Prismal::ProgramVariants* MakeVariants(std::initializer_list<uint32_t> masks)
    {
        Prismal::ProgramVariants* set = new Prismal::ProgramVariants();
        for (uint32_t mask : masks)
            set->Add(new TestGpuProgram(), mask);
        return set;
    }
    // Puts a set into a pass's slot and drops the caller's reference.
    static void SetProgram(Prismal::Pass& pass, int slot, Prismal::ProgramVariants* set)
    {
        pass.GetState().SetProgram(slot, set, pass.GetChannels());
        set->Release();
    }

    TestGfxDevice device;
};
