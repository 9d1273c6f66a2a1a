#pragma once
// The built-in game skin of the built-in resources file: its 26 images
// ("GameSkin/..."), the built-in script "GUISkin" (VeltoEngine.dll's
// VeltoEngine.GUISkin) and "GameSkin/GameSkin.guiskin", a script object of
// that script whose twenty styles and settings are written by the engine's
// own script-field walk. The values below are the one place they live: GUI
// tests take their expectations from these tables.
//
// Images are small nine-slice squares: a one-pixel frame around a flat fill,
// distinct per style and state. No style has a font (the default font).

#include "Runtime/Math/Color.h"

#include <cstdint>
#include <string>
#include <vector>

struct GameSkinImage
{
    // The resource name, "GameSkin/..." as the resource list has it.
    const char* name;
    int32_t size;
    ColorRGBA32 frame;
    ColorRGBA32 fill;
};

struct GameSkinOffset
{
    int32_t left, right, top, bottom;
};

struct GameSkinStyle
{
    // The skin's slot (the style's field without "m_"), which is also its name.
    const char* slot;
    // Per state, in the style's order (normal, hover, active, focused,
    // onNormal, onHover, onActive, onFocused): the image's resource name
    // (null for none) and the text colour.
    const char* images[8];
    ColorRGBAf textColors[8];
    GameSkinOffset border, padding, margin, overflow;
    int32_t alignment;
    bool wordWrap;
    float fixedWidth, fixedHeight;
    bool stretchWidth, stretchHeight;
};

const std::vector<GameSkinImage>& GetGameSkinImages();
// The twenty built-in slots in the skin's declaration order.
const std::vector<GameSkinStyle>& GetGameSkinStyles();

// Registers the providers of the images, and, when a script manager with the
// engine assembly exists (the skin's fields are written by the managed
// runtime), of the script and the skin. False with the reason in `error`.
[[nodiscard]] bool RegisterGameSkinContent(std::string* error);
