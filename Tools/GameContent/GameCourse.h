#pragma once
// A level's furniture, as the generator writes it: the in-game controller
// with its on-screen controls (a tilt and a button set, kept as inactive
// trees the controller copies), the pause menu and the camera that sees
// them on the UI layer; the start gate with its animations, checkpoints, the
// finish line and the start-of-level hints. Each course object stands above
// the ground and settles onto it when the level starts.
#include "Runtime/Math/Vector3.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"

#include <string>
#include <vector>

class AudioClip;
class Mesh;
class MonoScript;
class SerializedFileWriter;
namespace Velto
{
class Material;
}

struct CourseAssets
{
    Velto::Material* material = nullptr;
    // The on-screen buttons, the pause-menu items and the gate's parts.
    Mesh* buttonMesh = nullptr;
    Mesh* itemMesh = nullptr;
    Mesh* gateMesh = nullptr;
    AudioClip* clickClip = nullptr;
    AudioClip* selectClip = nullptr;
    const std::vector<MonoScript*>* scripts = nullptr;
    int32_t uiLayer = 11;
    float uiCameraDepth = 10.0f;
    // The gate's animation names: idle, first, second.
    std::string gateAnimations[3];
};

// Where the course objects stand, in world space.
struct CourseLayout
{
    // The controller, its controls and the pause menu sit away from the course.
    Vector3f controllerPosition = Vector3f(1000.0f, 0.0f, 0.0f);
    Vector3f startLine;
    std::vector<Vector3f> checkpoints;
    Vector3f finishLine;
    // The width, height and depth of each line's trigger.
    Vector3f triggerSize = Vector3f(4.0f, 3.0f, 0.5f);
    // How far above the line its gate and markers are placed before they settle.
    float raise = 2.0f;
    int hints = 2;
};

// The on-screen control sizes the controller's object holds, and the pause
// menu's items, in the UI camera's view: a 10-unit high orthographic view.
constexpr float kCourseHudViewSize = 5.0f;

// Writes the furniture into the level; false with the reason.
bool AddCourseFurniture(SerializedFileWriter& level, BuiltObjects& made, const CourseAssets& assets,
                        const CourseLayout& layout, std::string* error);
