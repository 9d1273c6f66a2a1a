#pragma once
// The data builder's screen text: a GUIText on a game object of its own,
// written into a level. Fields are stored as given. It sits with the text
// builders (the meshes library) because GUIText lays out with the meshes'
// text layout; GUI layers and GUI textures are in GUIElementData.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

class Font;
class GUIText;
class Object;
class SerializedFileWriter;
namespace Velto
{
class Material;
}

struct GUITextDescription
{
    std::string name = "GUIText";
    // Anchor point in viewport coordinates; z orders the elements.
    Vector3f position{0.5f, 0.5f, 0.0f};
    Vector3f scale{1.0f, 1.0f, 1.0f};
    int32_t layer = 0;
    bool enabled = true;

    std::string text;
    int16_t anchor = 0;
    int16_t alignment = 0;
    Vector2f pixelOffset{0.0f, 0.0f};
    float lineSpacing = 1.0f;
    float tabSize = 4.0f;
    // References the caller wrote (or writes) into the same build, or
    // stand-ins of built-in objects; null for the defaults.
    PPtr<Font> font;
    PPtr<Velto::Material> material;
    int32_t fontSize = 0;
    int32_t fontStyle = 0;
    bool pixelCorrect = true;
};

// A game object with a transform and the GUI text, added to the level in that
// order; what was made goes into `made` (the caller destroys it once
// written). Null with the reason in `error` when an object cannot be made or
// placed.
GUIText* AddGUITextGameObject(SerializedFileWriter& level, const GUITextDescription& description,
                              std::vector<Object*>& made, std::string* error);
