// The text mesh test scenes: a grid font of the scene's own and the built-in
// default font.
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/ShaderData.h"
#include "Tools/DataBuilder/TextMeshData.h"
#include "Tools/velto-data/TestScenes.h"

#include <string>

namespace
{
// The built-in "Font.shader" text, built into the scene's own assets.
Shader* BuildFontShader(std::string* error)
{
    for (const auto& [name, text] : GetBuiltinShaderSources())
        if (name == "Font.shader")
            return BuildShader(text.c_str(), error);
    if (error)
        *error = "no built-in Font.shader";
    return nullptr;
}

// The game object "Text" at the origin: a text mesh made from `text` drawn
// by a mesh renderer with `material` (a null one fails).
void AddTextObject(SerializedFileWriter& level, BuiltObjects& made, const TextMeshDescription& text, Object* material)
{
    TextMesh* textMesh = BuildTextMesh(text);
    auto* renderer = MakeComponent<MeshRenderer>(CLASS_MeshRenderer, made);
    if (!material || !textMesh || !renderer)
        return;
    made.push_back(textMesh);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(0, PPtr<Velto::Material>(material->GetInstanceID()));
    (void)AddSceneObject(level, made, "Text", Vector3f(0.0f, 0.0f, 0.0f), Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1),
                         {textMesh, renderer});
}
} // namespace

// An orthographic camera of size 2 at (0, 0, -5) looking at the origin over a
// dark blue background; a text mesh "AB", newline, "C" at the origin, centred
// (anchor 4), in a 16 x 16 grid font of advance 1 and line spacing 1 whose
// cells for 'A' and 'C' are opaque and all others clear, drawn white: 'A'
// covers (-1..0, 0..1), 'C' (-1..0, -1..0), the right half stays background.
void BuildTextMeshScene(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    (void)AddMainCamera(level, made, Vector3f(0.0f, 0.0f, -5.0f), OrthographicClearTo(DarkBlue(), 2.0f));

    std::string error;
    GridFontDescription description;
    description.name = "Test Grid Font";
    description.opaqueCharacters = "AC";
    const GridFont grid = BuildGridFont(description, &error);
    Shader* shader = BuildFontShader(&error);
    (void)KeepMade(made, {grid.font, grid.texture, shader});
    if (!grid.font || !shader)
    {
        std::fprintf(stderr, "velto-data: text-mesh scene: %s\n", error.c_str());
        return;
    }
    MaterialDescription white;
    white.name = "Test Grid Font";
    white.shader = shader;
    white.colors["_Color"] = Opaque(1.0f, 1.0f, 1.0f);
    white.textures["_MainTex"].texture = grid.texture;
    Velto::Material* material = BuildMaterial(white);
    made.push_back(material);
    grid.font->m_DefaultMaterial = PPtr<Velto::Material>(material);
    ShareAssets(sharedAssets, {grid.font, grid.texture, shader, material});

    TextMeshDescription text;
    text.text = "AB\nC";
    text.font = grid.font;
    text.anchor = 4;
    AddTextObject(level, made, text, material);
}

// The default font's scene: the orthographic camera of the text-mesh scene;
// a text mesh "Hello" without a font (the built-in "Arial.ttf"), centred at
// the origin at character size 0.25, drawn with the built-in "Arial.ttf"
// material.
void BuildDefaultFontScene(SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made)
{
    (void)AddMainCamera(level, made, Vector3f(0.0f, 0.0f, -5.0f), OrthographicClearTo(DarkBlue(), 2.0f));

    Object* material = ReferenceBuiltinResource(level, "Arial.ttf", "Material");
    (void)KeepMade(made, {material});
    TextMeshDescription text;
    text.text = "Hello";
    text.anchor = 4;
    text.characterSize = 0.25f;
    AddTextObject(level, made, text, material);
}
