#pragma once
// The data builder's screen-space GUI: a GUILayer on a camera's game object,
// and GUI textures on game objects of their own, written into a level. Fields
// are stored as given. The engine classes must be registered
// (InitializeDataBuilderEngine with RegisterRenderingClasses or a
// registration above it).

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

class GUILayer;
class GUITexture;
class Object;
class SerializedFileWriter;
class Texture;
namespace Velto
{
class GameObject;
}

// A GUILayer joins `gameObject` (which the caller writes into the same level)
// and is written into the level; what was made goes into `made`. Null with
// the reason in `error` when it cannot be made or placed.
GUILayer* AddGUILayer(SerializedFileWriter& level, Velto::GameObject& gameObject, bool enabled,
                      std::vector<Object*>& made, std::string* error);

struct GUITextureDescription
{
    std::string name = "GUITexture";
    // Viewport placement (0..1 across the camera's pixel rect); z orders the
    // elements.
    Vector3f position{0.5f, 0.5f, 0.0f};
    Vector3f scale{0.0f, 0.0f, 0.0f};
    int32_t layer = 0;
    bool enabled = true;

    // A texture the caller wrote (or writes) into the same build.
    PPtr<Texture> texture;
    ColorRGBAf color{0.5f, 0.5f, 0.5f, 0.5f};
    Rectf pixelInset{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t leftBorder = 0;
    int32_t rightBorder = 0;
    int32_t topBorder = 0;
    int32_t bottomBorder = 0;
};

// A game object with a transform and the GUI texture, added to the level in
// that order; what was made goes into `made` (the caller destroys it once
// written). Null with the reason in `error` when an object cannot be made or
// placed.
GUITexture* AddGUITextureGameObject(SerializedFileWriter& level, const GUITextureDescription& description,
                                    std::vector<Object*>& made, std::string* error);
