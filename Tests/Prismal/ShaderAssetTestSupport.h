#pragma once
// Shader assets on the recording device with a real name map: a fixture that
// starts the object model with the shader classes and makes named shaders.
#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/properties.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderRegistration.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

class ShaderAssetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterShaderClasses);
        SetGfxDevice(&device);
        mapper =
            static_cast<ScriptMapper*>(Object::CreateByClassID(CLASS_ScriptMapper, 0, nullptr, kCreateObjectDefault));
        mapper->ResetToDefaults();
        ManagerTable::Set(kScriptMapper, mapper);
        InstallShaderParseAccess();
        Prismal::SetShaderNameLookup(&GetScriptMapperShaderLookup());
        Prismal::SetGlobalMaximumLOD(INT_MAX);
    }
    void TearDown() override
    {
        // Materials (instances and the hidden default one included) first.
        std::vector<Object*> materials;
        Object::FindAllDerivedObjectPointers(CLASS_Material, &materials, false);
        for (Object* material : materials)
            Object::Destroy(material);
        for (Shader* shader : shaders)
            Object::Destroy(shader);
        ManagerTable::Set(kScriptMapper, nullptr);
        Object::Destroy(mapper);
        Shader::CleanupDefaultShader();
        SetGfxDevice(nullptr);
    }

    // A shader under `name` in the name map, its text stored but not parsed.
    Shader& Add(const std::string& name, const std::string& text, int32_t mode = kCreateObjectDefault)
    {
        Shader* shader = static_cast<Shader*>(Object::CreateByClassID(CLASS_Shader, 0, nullptr, mode));
        shader->SetScriptText(text);
        shaders.push_back(shader);
        mapper->AddShader(*shader, name);
        return *shader;
    }
    void Parse(Shader& shader)
    {
        shader.ParseShader(shader.GetScript());
        shader.PostParse();
    }

    TestGfxDevice device;
    ScriptMapper* mapper = nullptr;
    std::vector<Shader*> shaders;
};

inline bool Printed(LogCapture& log, const std::string& text)
{
    for (const LogCapture::Entry& entry : log.Entries())
        if (entry.message.find(text) != std::string::npos)
            return true;
    return false;
}
