#pragma once
// The data builder's shaders and materials. The builder has no graphics
// device, so nothing is parsed into a run-time shader and no material builds
// a sheet: a shader keeps its text (named after its Shader statement) and a
// material gets its saved values from the description. The engine classes
// must be registered (RegisterShaderClasses or a registration above it).

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"

#include <map>
#include <string>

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

// Makes the player data's final step list every shader the build writes in
// "mainData"'s shader name map, under the name its text gives.
void ListShadersInScriptMapper(PlayerDataDescription& description);
