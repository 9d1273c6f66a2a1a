#pragma once
// A level's furniture, as the generator writes it: the in-game controller
// with its on-screen controls (a tilt and a button set, kept as inactive
// trees the controller copies), the pause menu and the camera that sees
// them on the UI layer; the UI camera with the course's one UI manager, which
// draws the end-of-run screens and casts taps onto their buttons; the start
// gate with its animations, checkpoints, the finish line and the
// start-of-level hints. Each course object stands above the ground and
// settles onto it when the level starts.
#include "Runtime/Math/Vector3.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/GameContent/GameLayout.h"
#include "Tools/GameContent/GameTranslations.h"

#include <string>
#include <vector>

struct GameAtlas;
class AudioClip;
class Camera;
class Font;
class Mesh;
class MonoBehaviour;
class MonoScript;
class SerializedFileWriter;
class TextAsset;
namespace Velto
{
class Material;
}

struct CourseAssets
{
    // The gate's parts: a coloured box in the shape material.
    Velto::Material* material = nullptr;
    Mesh* gateMesh = nullptr;
    // The on-screen buttons (in the control pad's order), the pause-menu
    // items and the hints: quads showing UI atlas cells, drawn in its material.
    Velto::Material* atlasMaterial = nullptr;
    // The pause menu's items: the atlas through a material whose colour tints
    // them, so the keyboard's selection shows.
    Velto::Material* tintedAtlasMaterial = nullptr;
    Mesh* buttonQuads[6] = {};
    Mesh* itemQuad = nullptr;
    Mesh* hintQuad = nullptr;
    AudioClip* clickClip = nullptr;
    AudioClip* selectClip = nullptr;
    const std::vector<MonoScript*>* scripts = nullptr;
    int32_t uiLayer = 11;
    float uiCameraDepth = 10.0f;
    // The UI manager's input mode for touches, from the literals table.
    int32_t touchInputMode = 0;
    // The UI manager's fallback font and its material.
    TextAsset* font = nullptr;
    Velto::Material* fontMaterial = nullptr;
    // The text meshes' font and its material (the clock's digits).
    Font* textMeshFont = nullptr;
    Velto::Material* textMeshFontMaterial = nullptr;
    // The gate's animation names: idle, first, second.
    std::string gateAnimations[3];
    // The end-of-run screens the controller copies (a crash ends in the
    // first, the finish line in the second); none leaves the field empty.
    MonoBehaviour* crashScreenPrefab = nullptr;
    MonoBehaviour* finishScreenPrefab = nullptr;
};

// Where the course objects stand, in world space.
struct CourseLayout
{
    // The controller, its controls and the pause menu sit away from the course.
    Vector3f controllerPosition = Vector3f(1000.0f, 0.0f, 0.0f);
    Vector3f startLine;
    std::vector<Vector3f> checkpoints;
    Vector3f finishLine;
    // A course may end at a wall instead (a crash is its only end).
    bool hasFinishLine = true;
    // The width, height and depth of each line's trigger.
    Vector3f triggerSize = Vector3f(4.0f, 3.0f, 0.5f);
    // How far above the line its gate and markers are placed before they settle.
    float raise = 2.0f;
    int hints = 2;
};

// The on-screen control sizes the controller's object holds, and the pause
// menu's items, in the UI camera's view: a 10-unit high orthographic view.
constexpr float kCourseHudViewSize = 5.0f;

// The atlas cells the on-screen buttons show, in the control pad's order:
// accelerate, brake, action, lean left, lean right, pause; and the cells of
// the pause-menu items and of the hints.
extern const char* const kCourseButtonCells[6];
extern const char* const kCourseItemCell;
extern const char* const kCourseHintCell;
// The on-screen sizes: a button is square, an item and a hint keep their
// cell's proportions.
constexpr float kCourseButtonSide = 1.5f;
constexpr float kCourseItemWidth = 3.0f;
constexpr float kCourseHintWidth = 5.4f;

// Where the controller's object holds each on-screen control (in the control
// pad's order) and each pause-menu item (resume, restart, menu), in its space;
// the HUD camera looks along +z at the controller from in front of it.
Vector3f CourseButtonCentre(int button);
Vector3f CourseMenuItemCentre(int item);

// The texts the furniture shows within a width: the pause menu's captions
// (text meshes of `font`, on the items' button cells) and the hints.
std::vector<GameCaption> CourseCaptions(const BakedFont& font);

// A quad of `width` facing -z toward the UI camera (drawn from both sides),
// as high as the cell's proportions make it, white at every corner, its UVs
// the cell's rectangle in the atlas (rows from the bottom); null with the
// reason when the cell is not in the atlas.
Mesh* MakeAtlasQuadMesh(const GameAtlas& atlas, const std::string& cell, float width, std::string* error);

// The UI camera every course has, away from the course and the controls,
// looking along +z: orthographic, a world unit a point of the landscape
// 480 x 320 view the layout file's rectangles are given in.
Vector3f CourseUICameraPosition();
constexpr float kCourseUICameraSize = kGameLayoutViewHeight * 0.5f;
// Where a screen for the UI camera has its origin, in world space: the view's
// lower-left corner, this far in front of the camera, so that the screen's
// point (x, y) shows at (x, y) points from the view's lower left.
constexpr float kCourseUIScreenDistance = 10.0f;
Vector3f CourseUIScreenOrigin();

// Writes the furniture into the level, and its UI camera into `uiCamera` when
// given; false with the reason.
bool AddCourseFurniture(SerializedFileWriter& level, BuiltObjects& made, const CourseAssets& assets,
                        const CourseLayout& layout, std::string* error, Camera** uiCamera = nullptr);
