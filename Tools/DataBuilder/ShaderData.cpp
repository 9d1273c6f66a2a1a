/*
 * Makes shader, material and procedural texture objects in memory from plain descriptions, ready
 * to be handed to the file writer. Each builder creates an object through the class registry,
 * fills it and returns it to the caller; the two material builders share FillMaterial for their
 * common part. Links between objects are set from the pointers in the descriptions, so an object
 * has to exist before another description can name it. A shader's text is parsed only to learn its
 * name, which later also serves as its key in the script mapper.
 */
#include "Tools/DataBuilder/ShaderData.h"

#include "External/prismal/Library/parser.h"
#include "External/prismal/Library/shadererrors.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"

namespace
{
// The OpenGL ES 2.0 device's renderer kind; only the name is read here.
constexpr int kRendererKind = 8;

// The stored name: without a device the shader's own name query has nothing
// parsed to answer from.
const char* StoredName(const Shader& shader)
{
    return shader.NamedObject::GetName();
}
} // namespace

Shader* BuildShader(const std::string& text, std::string* error)
{
    auto* shader = static_cast<Shader*>(Object::CreateByClassID(CLASS_Shader, 0, nullptr, kCreateObjectDefault));
    if (!shader)
    {
        if (error)
            *error = "The Shader class is not registered";
        return nullptr;
    }
    // Parsed after the object is made: making the first shader object with a
    // device parses the built-in source, which names a shader too.
    Prismal::ShaderErrors errors;
    // The name comes back through GetCurrentShaderName and not as a result, so no other parse may
    // run before SetName below has read it. Errors alone do not stop the build; only an empty name
    // does.
    Prismal::ParseShaderText(text.data(), text.size(), kRendererKind, errors);
    // A text that fails after its name still makes a shader: the player
    // reports it and draws it with the error shader.
    if (Prismal::GetCurrentShaderName().empty())
    {
        // The object was made before the parse, so it has to be destroyed on this path. Of the
        // errors collected, only the first entry's message is passed on.
        Object::Destroy(shader);
        if (error)
            *error = errors.GetEntries().empty()
                         ? "The shader text names no shader"
                         : "The shader text names no shader: " + errors.GetEntries().begin()->message;
        return nullptr;
    }
    // The whole text is stored, not a parsed form.
    shader->SetScriptText(text);
    shader->SetName(Prismal::GetCurrentShaderName().c_str());
    return shader;
}

namespace
{
void FillMaterial(Velto::Material* material, const MaterialDescription& description)
{
    // The reset comes first so that the description's values are laid over the defaults and not
    // lost to them.
    material->ResetToDefaults();
    material->SetName(description.name.c_str());
    material->SetShader(description.shader);
    Velto::SavedPropertySheet& saved = material->GetSavedProperties();
    // Indexing adds a property that is missing and overwrites one already there, so the
    // description's value wins in both cases.
    for (const auto& [name, value] : description.floats)
        saved.m_Floats[FastPropertyName(name.c_str())] = value;
    for (const auto& [name, value] : description.colors)
        saved.m_Colors[FastPropertyName(name.c_str())] = value;
    for (const auto& [name, value] : description.textures)
    {
        Velto::SavedTexEnv& texEnv = saved.m_TexEnvs[FastPropertyName(name.c_str())];
        // The reference is made from the instance identifier, the key BuildObjectTable uses too,
        // so the texture needs a place in that table before the material is written. With no
        // texture the identifier is 0, a null reference, and the scale and offset are still saved.
        texEnv.m_Texture = PPtr<Texture>(value.texture ? value.texture->GetInstanceID() : 0);
        texEnv.m_Scale = value.scale;
        texEnv.m_Offset = value.offset;
    }
}
} // namespace

Velto::Material* BuildMaterial(const MaterialDescription& description)
{
    auto* material =
        static_cast<Velto::Material*>(Object::CreateByClassID(CLASS_Material, 0, nullptr, kCreateObjectDefault));
    FillMaterial(material, description);
    return material;
}

SubstanceArchive* BuildSubstanceArchive(const std::string& name, const std::vector<uint8_t>& packageData)
{
    auto* archive = static_cast<SubstanceArchive*>(
        Object::CreateByClassID(CLASS_SubstanceArchive, 0, nullptr, kCreateObjectDefault));
    archive->ResetToDefaults();
    archive->SetName(name.c_str());
    // The accessor returns a reference to the stored package, which is assigned directly; the
    // bytes are not examined here.
    archive->GetPackageData() = packageData;
    return archive;
}

ProceduralMaterial* BuildProceduralMaterial(const ProceduralMaterialDescription& description)
{
    auto* material = static_cast<ProceduralMaterial*>(
        Object::CreateByClassID(CLASS_ProceduralMaterial, 0, nullptr, kCreateObjectDefault));
    // This also resets the object, so it must run before the procedural fields below are set.
    FillMaterial(material, description.material);
    material->GetSubstancePackage() = description.package;
    material->SetMaximumSize(description.maximumSize);
    // The textures keep the description's order. A material lists its textures and each texture
    // names its material, so whichever is built first lacks the other; that link has to be filled
    // in afterwards through GetTextures or GetSubstanceMaterial.
    for (ProceduralTexture* texture : description.textures)
        material->GetTextures().emplace_back(texture);
    material->GetInputs() = description.inputs;
    material->SetFlags(description.flags);
    material->SetCacheSize(description.cacheSize);
    return material;
}

ProceduralTexture* BuildProceduralTexture(const ProceduralTextureDescription& description)
{
    auto* texture = static_cast<ProceduralTexture*>(
        Object::CreateByClassID(CLASS_ProceduralTexture, 0, nullptr, kCreateObjectDefault));
    texture->ResetToDefaults();
    texture->SetName(description.name.c_str());
    // May be null when the material is built later; the accessor then allows the link to be set
    // before the files are written.
    texture->GetSubstanceMaterial() = description.material;
    texture->SetSubstanceTextureUID(description.substanceTextureUID);
    texture->SetType(description.type);
    texture->SetAlphaSource(description.alphaSource);
    texture->SetFormat(description.format);
    // Two separate sets of parameters: these belong to the generated texture, while the baked set
    // describes the image in bakedData. The baked set and its bytes are stored without being
    // compared, so the caller must keep them in step.
    texture->GetTextureParameters() = description.generated;
    texture->GetBakedParameters() = description.baked;
    texture->GetBakedData() = description.bakedData;
    return texture;
}

void ListShadersInScriptMapper(PlayerDataDescription& description)
{
    // Only installs the step; it runs when the player data is put together. It captures nothing,
    // so it does not depend on anything local to this call.
    description.listShaders = [](Object& manager, const std::vector<Object*>& shaders) {
        // The casts are unchecked: the caller must pass the script mapper as the manager and
        // nothing but shaders in the list.
        ScriptMapper& mapper = static_cast<ScriptMapper&>(manager);
        for (Object* object : shaders)
            mapper.AddShader(*object, StoredName(static_cast<Shader&>(*object)));
    };
}
