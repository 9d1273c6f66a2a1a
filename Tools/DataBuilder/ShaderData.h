#pragma once
// The data builder's shaders and materials. The builder has no graphics
// device, so nothing is parsed into a run-time shader and no material builds
// a sheet: a shader keeps its text (named after its Shader statement) and a
// material gets its saved values from the description. The engine classes
// must be registered (RegisterShaderClasses or a registration above it).

#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Shaders/ProceduralMaterial.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class Shader;
class Texture;
struct PlayerDataDescription;

namespace Velto
{
class Material;
}

// A shader asset holding `text`, named as the text's Shader statement names
// it; null with the reason in `error` when no name can be read from it. The
// caller destroys it once it is written.
Shader* BuildShader(const std::string& text, std::string* error);

struct MaterialDescription
{
    struct TextureValue
    {
        Texture* texture = nullptr;
        Vector2f scale = Vector2f(1.0f, 1.0f);
        Vector2f offset = Vector2f(0.0f, 0.0f);
    };

    std::string name;
    // Null: the built-in default shader.
    Shader* shader = nullptr;
    std::map<std::string, float> floats;
    std::map<std::string, ColorRGBAf> colors;
    std::map<std::string, TextureValue> textures;
};

// A material with exactly the description's saved values; the caller
// destroys it once it is written.
Velto::Material* BuildMaterial(const MaterialDescription& description);

// Procedural materials. No generator runs in the builder either: a texture's
// content is the baked image the description hands over. Each is destroyed by
// the caller once it is written.
SubstanceArchive* BuildSubstanceArchive(const std::string& name, const std::vector<uint8_t>& packageData);

struct ProceduralMaterialDescription
{
    // The ordinary material part (name, shader, saved values).
    MaterialDescription material;
    SubstanceArchive* package = nullptr;
    int32_t maximumSize = 9;
    std::vector<ProceduralTexture*> textures;
    std::vector<SubstanceInput> inputs;
    uint32_t flags = 0;
    int32_t cacheSize = 0;
};
ProceduralMaterial* BuildProceduralMaterial(const ProceduralMaterialDescription& description);

struct ProceduralTextureDescription
{
    std::string name;
    ProceduralMaterial* material = nullptr;
    uint64_t substanceTextureUID = 0;
    int32_t type = 0;
    int32_t alphaSource = 0;
    int32_t format = 0;
    // The size a generator made it at (reading drops the width again).
    TextureParameters generated;
    // The baked image: its parameters and its levels laid out as a Texture2D image.
    TextureParameters baked;
    std::vector<uint8_t> bakedData;
};
ProceduralTexture* BuildProceduralTexture(const ProceduralTextureDescription& description);

// Makes the player data's final step list every shader the build writes in
// "mainData"'s shader name map, under the name its text gives.
void ListShadersInScriptMapper(PlayerDataDescription& description);

// The sprite toolkit's shaders (SpriteShaders/, compiled in): (file name,
// text) pairs in file-name order, each made into an asset with BuildShader.
const std::vector<std::pair<std::string, std::string>>& GetSpriteShaderSources();
