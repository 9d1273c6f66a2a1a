/*
 * Builds the playable levels: assets shared between them, the layout entries that describe them,
 * and each level's scene file. MakeGameLevelAssets must succeed first, because BuildGameLevel
 * dereferences the meshes and textures it leaves in GameLevelAssets. Both BuildGameLevel and
 * AddGameLevelLayout take their geometry from MakeCourseProfile, so the written numbers match the
 * placed objects. Within a level, a LevelWriter carries the output file, the list of made objects,
 * the error text and a running triangle count through ground, backdrop, rig, furniture, board and
 * caption. The last step compares that count and the number of game objects with the budgets.
 */
#include "Tools/GameContent/GameLevels.h"

#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/CloneObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/CameraData.h"
#include "Tools/DataBuilder/GameObjectData.h"
#include "Tools/DataBuilder/LightData.h"
#include "Tools/DataBuilder/MeshData.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/PrefabData.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/DataBuilder/ScriptFieldSetter.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/ShaderData.h"
#include "Tools/DataBuilder/TextureData.h"
#include "Tools/GameContent/CourseProfile.h"
#include "Tools/GameContent/GameBuild.h"
#include "Tools/GameContent/GameComponents.h"
#include "Tools/GameContent/GameCourse.h"
#include "Tools/GameContent/GameLiterals.h"
#include "Tools/GameContent/GameRig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace
{
// The ground strip: as wide as the course's triggers, its sides reaching
// this far below the lowest point of its run.
constexpr float kLevelGroundHalfWidth = 2.0f;
// Measured from the run's lowest point, so the side walls are at least this high everywhere along
// the run.
constexpr float kLevelGroundDepth = 3.0f;
// A texture repeat every this many metres.
constexpr float kLevelTextureMetres = 4.0f;
constexpr int kLevelTextureSize = 64;
// Points of a ground piece: 6 triangles between two points (top, two
// sides), 4 more for the end caps.
constexpr int kLevelPiecePoints = (kGameLevelPieceTriangles - 4) / 6 + 1;
// Each line's trigger stands this high above the ground at its place.
constexpr float kLevelTriggerHeight = 1.5f;
// The score board stands just before the finish, behind the track as the
// follow camera sees it: its texts are written only while a camera sees it
// and the run lasts, so it must be in view as the bike reaches the line. It
// faces the camera that flies to it after the finish.
constexpr float kLevelBoardBeforeFinish = 4.0f;
// The strip ends at x = -2, so the board stands two metres clear of its far edge.
constexpr float kLevelBoardBehind = -4.0f;
constexpr float kLevelBoardHeight = 2.0f;
// Besides each pit's crash zone (CoursePit), another lies this far below the
// course's lowest ground and its pits, along and beyond it.
constexpr float kLevelFallZoneBelowGround = 8.0f, kLevelFallZoneBeyond = 60.0f;
// The backdrop: hills this far behind the course (the camera looks from +X),
// along more than the longest course.
constexpr float kLevelHillsX = -90.0f;
// From -200 to 900 in steps of 10 gives 111 columns, hence 110 quads or 220 triangles, which count
// against each level's budget.
constexpr float kLevelHillsStart = -200.0f;
constexpr float kLevelHillsEnd = 900.0f;
constexpr float kLevelHillsStep = 10.0f;
// These colours go into the meshes' vertices, which lets hills, logs, crates and pits all be drawn
// with the rig's one material.
const float kLevelHillsColour[3] = {96.0f / 255.0f, 140.0f / 255.0f, 120.0f / 255.0f};
const float kLevelLogColour[3] = {110.0f / 255.0f, 70.0f / 255.0f, 35.0f / 255.0f};
const float kLevelCrateColour[3] = {190.0f / 255.0f, 140.0f / 255.0f, 60.0f / 255.0f};
const float kLevelPitColour[3] = {70.0f / 255.0f, 50.0f / 255.0f, 35.0f / 255.0f};
// The sky the main camera clears to.
const ColorRGBAf kLevelSkyColour(135.0f / 255.0f, 190.0f / 255.0f, 235.0f / 255.0f, 1.0f);
// The caption stands this far in front of the UI camera, before the end-of-run screens.
constexpr float kLevelCaptionDistance = 2.0f;
// The caption's place on the screen (viewport, from the bottom left), the
// top of its text centred there: it is placed once, at the start, which may
// come before the screen turns to landscape, and only the centre stays put.
constexpr float kLevelCaptionViewport[2] = {0.5f, 0.95f};

// A small hash noise, the same on every machine.
uint32_t LevelNoise(uint32_t x, uint32_t y, uint32_t seed)
{
    // Unsigned arithmetic wraps by definition, so overflow here is intended and gives the same
    // bits everywhere. The shifts fold high bits into the low ones.
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// A tiling ground texture: a base colour with speckles, and every `streak`
// rows a darker band (blades of grass, layers of soil).
Texture2D* LevelGroundTexture(const std::string& name, const int base[3], int spread, int streak, uint32_t seed,
                              std::string* error)
{
    Texture2DDescription texture;
    texture.name = name;
    texture.width = kLevelTextureSize;
    texture.height = kLevelTextureSize;
    texture.format = kTexFormatRGBA32;
    texture.mipMap = true;
    texture.settings.m_FilterMode = kTexFilterBilinear;
    // Ground texture coordinates grow with z / 4 and soon pass 1, so the texture has to repeat.
    texture.settings.m_WrapMode = kTexWrapRepeat;
    for (int y = 0; y < kLevelTextureSize; ++y)
        for (int x = 0; x < kLevelTextureSize; ++x)
        {
            const uint32_t noise = LevelNoise(uint32_t(x), uint32_t(y), seed);
            // Maps the noise to -spread..spread: a spread of 10 takes noise % 21, which is 0 to
            // 20, and subtracts 10.
            int shade = int(noise % uint32_t(2 * spread + 1)) - spread;
            // Each column shifts its bands by 0 to 2 rows, which makes their edges ragged. With a
            // streak of 5, a column shifted by 2 darkens rows 3, 8, 13 and so on. A streak of 0
            // turns the bands off and also keeps the modulus from dividing by zero.
            if (streak > 0 && (y + int(LevelNoise(uint32_t(x), 0u, seed) % 3u)) % streak == 0)
                shade -= spread;
            // The present colours stay between 34 (soil blue, 58 - 24) and 160 (grass green, 150 +
            // 10); the clamp keeps other choices from wrapping around in the byte.
            for (int c = 0; c < 3; ++c)
                texture.pixels.push_back(uint8_t(std::clamp(base[c] + shade, 0, 255)));
            texture.pixels.push_back(255);
        }
    return BuildTexture2D(texture, error);
}

// Gives every vertex the same colour and sets neither normals nor texture coordinates, so it suits
// only a material that needs neither.
MeshDescription LevelColouredMesh(const std::string& name, const std::vector<Vector3f>& vertices,
                                  const std::vector<uint32_t>& triangles, const float colour[3])
{
    MeshDescription mesh;
    mesh.name = name;
    mesh.vertices = vertices;
    mesh.colors.assign(vertices.size(), ColorRGBAf(colour[0], colour[1], colour[2], 1.0f));
    mesh.submeshes.push_back(triangles);
    return mesh;
}

// The hills: a band facing +X with a rolling top, reaching below anything the
// follow camera sees past the ground.
Mesh* MakeLevelHills(std::string* error)
{
    std::vector<Vector3f> vertices;
    std::vector<uint32_t> triangles;
    for (float z = kLevelHillsStart; z <= kLevelHillsEnd; z += kLevelHillsStep)
    {
        // The two waves add at most 11 either way, so the top stays between 3 and 25.
        const float top = 14.0f + 7.0f * std::sin(z / 47.0f) + 4.0f * std::sin(z / 17.0f + 1.0f);
        vertices.emplace_back(0.0f, -300.0f, z);
        vertices.emplace_back(0.0f, top, z);
        // The first column has no neighbour yet. From the second on, the last four vertices are
        // the bottom and top of the previous column, then of this one.
        if (vertices.size() >= 4)
        {
            const uint32_t b0 = uint32_t(vertices.size() - 4), t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
            triangles.insert(triangles.end(), {b0, t0, b1, t0, t1, b1});
        }
    }
    return BuildMesh(LevelColouredMesh("Hills", vertices, triangles, kLevelHillsColour), error);
}

// One piece of a ground run: points [first, last] of the run, the top in
// submesh 0 (grass), the sides and the end caps where the run ends in
// submesh 1 (soil).
Mesh* MakeLevelGroundPiece(const std::string& name, const std::vector<CoursePoint>& run, size_t first, size_t last,
                           float base, bool capStart, bool capEnd, std::string* error)
{
    // Each point of the profile becomes six vertices: the same corners are repeated for the top
    // and the two sides because each face needs its own normal and texture coordinates. The piece
    // is both drawn and used as the shape of a mesh collider, so a change here also changes what
    // the wheels roll on.
    MeshDescription mesh;
    mesh.name = name;
    mesh.usageFlags = Mesh::kUsageCookTriangles;
    mesh.submeshes.resize(2);
    std::vector<uint32_t>& top = mesh.submeshes[0];
    std::vector<uint32_t>& sides = mesh.submeshes[1];
    const float w = kLevelGroundHalfWidth, tile = kLevelTextureMetres;
    // Appends to positions, normals and coordinates together, so the three arrays stay equally
    // long, and returns the new vertex's index.
    const auto vertex = [&mesh](const Vector3f& at, const Vector3f& normal, float u, float v) {
        mesh.vertices.push_back(at);
        mesh.normals.push_back(normal);
        mesh.uv.emplace_back(u, v);
        return uint32_t(mesh.vertices.size() - 1);
    };
    // Triangles wind so that (b - a) x (c - a) points out of the ground.
    for (size_t i = first; i <= last; ++i)
    {
        const CoursePoint& p = run[i];
        // Neighbours come from the whole run, not from the piece. At a point shared by two pieces
        // both therefore compute the same normal, and the lighting shows no seam there.
        const CoursePoint& before = run[i > 0 ? i - 1 : i];
        const CoursePoint& after = run[i + 1 < run.size() ? i + 1 : i];
        // The slope between the two neighbours; at either end of the run the point itself stands
        // in for the missing one. A single-point run, or neighbours at the same z, gives 0 instead
        // of a division by zero. A slope of 1 gives a normal of about (0, 0.71, -0.71).
        const float slope = after.z > before.z ? (after.y - before.y) / (after.z - before.z) : 0.0f;
        const Vector3f up = NormalizeSafeVector3(Vector3f(0.0f, 1.0f, -slope));
        // The index arithmetic below relies on this order: top left, top right, right side top and
        // base, left side top and base. Coordinates use the absolute z, so the texture carries on
        // unbroken from one piece to the next.
        vertex(Vector3f(-w, p.y, p.z), up, 0.0f, p.z / tile);
        vertex(Vector3f(w, p.y, p.z), up, 1.0f, p.z / tile);
        vertex(Vector3f(w, p.y, p.z), Vector3f(1, 0, 0), p.z / tile, (p.y - base) / tile);
        vertex(Vector3f(w, base, p.z), Vector3f(1, 0, 0), p.z / tile, 0.0f);
        vertex(Vector3f(-w, p.y, p.z), Vector3f(-1, 0, 0), p.z / tile, (p.y - base) / tile);
        vertex(Vector3f(-w, base, p.z), Vector3f(-1, 0, 0), p.z / tile, 0.0f);
        if (i == first)
            continue;
        // `at` is the first of this point's six vertices and `was` the first of the previous
        // point's; the quads between them need both, which is why the first point only adds
        // vertices.
        const uint32_t at = uint32_t(mesh.vertices.size() - 6), was = at - 6;
        const uint32_t l0 = was, r0 = was + 1, l1 = at, r1 = at + 1;
        top.insert(top.end(), {l0, l1, r0, r0, l1, r1});
        const uint32_t t0 = was + 2, b0 = was + 3, t1 = at + 2, b1 = at + 3;
        sides.insert(sides.end(), {b0, t0, b1, t0, t1, b1});
        const uint32_t u0 = was + 4, d0 = was + 5, u1 = at + 4, d1 = at + 5;
        // The left side is wound the other way round from the right one, as it faces -X.
        sides.insert(sides.end(), {d0, d1, u0, u0, d1, u1});
    }
    // Caps have their own four vertices, since their normals point along Z. The two facings need
    // opposite windings to be seen from outside.
    const auto cap = [&](const CoursePoint& p, float facing) {
        const Vector3f normal(0.0f, 0.0f, facing);
        const uint32_t tl = vertex(Vector3f(-w, p.y, p.z), normal, 0.0f, (p.y - base) / tile);
        const uint32_t tr = vertex(Vector3f(w, p.y, p.z), normal, 1.0f, (p.y - base) / tile);
        const uint32_t bl = vertex(Vector3f(-w, base, p.z), normal, 0.0f, 0.0f);
        const uint32_t br = vertex(Vector3f(w, base, p.z), normal, 1.0f, 0.0f);
        if (facing < 0.0f)
            sides.insert(sides.end(), {bl, tl, br, tl, tr, br});
        else
            sides.insert(sides.end(), {bl, br, tl, tl, br, tr});
    };
    // Only the ends of a run are capped. A cap at a joint between two pieces would lie hidden
    // inside the ground.
    if (capStart)
        cap(run[first], -1.0f);
    if (capEnd)
        cap(run[last], 1.0f);
    return BuildMesh(mesh, error);
}

// Sums over the submeshes, three indices to a triangle, so ground pieces count both their top and
// their sides.
int LevelTriangles(const Mesh& mesh)
{
    int count = 0;
    for (int i = 0; i < mesh.GetSubMeshCount(); ++i)
        count += int(mesh.GetSubMesh(i).indexCount / 3);
    return count;
}

// The working state of one level. It holds references and a pointer, so it must not outlive what
// BuildGameLevel was given, and `error` must not be null. The members are filled by position
// there, so their order matters. `triangles` grows with each placed ground piece, pit and obstacle
// and with the hills.
struct LevelWriter
{
    SerializedFileWriter& level;
    BuiltObjects& made;
    GameBuild& build;
    const GameLevelAssets& assets;
    const GameLiteralTable& literals;
    std::string* error;
    int triangles = 0;

    // Keeps the first reason given. An inner call can report the exact cause, and the broader
    // message of its caller then changes nothing; this relies on the text being empty at the
    // start. Returning false lets callers write `return Fail(...)`.
    bool Fail(const std::string& why)
    {
        if (error->empty())
            *error = why;
        return false;
    }

    template <class T>
    T* Component(int32_t classID)
    {
        return MakeGameComponent<T>(classID, made);
    }

    // A drawn object (in the level or in the shared content's material) with
    // an optional collider, on `layer`.
    Transform* Drawn(const std::string& name, Mesh* mesh, const std::vector<Velto::Material*>& materials,
                     const GameObjectPlacement& placement, int32_t layer, const ColliderDescription* shape)
    {
        // Null from this method comes without a reason of its own in `error`, so callers add one
        // with Fail(). A null mesh is accepted, which the caption uses, and a null shape leaves
        // the object without a collider.
        auto* filter = Component<MeshFilter>(CLASS_MeshFilter);
        auto* renderer = Component<MeshRenderer>(CLASS_MeshRenderer);
        if (!filter || !renderer)
            return nullptr;
        filter->SetSharedMesh(PPtr<Mesh>(mesh));
        // The slots have to exist before they are filled. Their order follows the submeshes: for
        // the ground, grass is 0 and soil is 1.
        renderer->SetMaterialCount(int(materials.size()));
        for (size_t i = 0; i < materials.size(); ++i)
            renderer->SetMaterial(int(i), PPtr<Velto::Material>(materials[i]));
        Transform* node = AddPlacedGameObject(level, made, name, placement, {filter, renderer});
        if (!node)
            return nullptr;
        node->GetGameObject()->SetLayerInternal(layer);
        if (shape)
        {
            Collider* collider = AddCollider(*node->GetGameObject(), *shape);
            if (!collider)
                return nullptr;
            made.push_back(collider);
            if (level.AddObject(*collider) == 0)
                return nullptr;
        }
        return node;
    }

    // Attaches the script class by name and sets its fields before the behaviour goes to the file.
    // A class missing from the build's scripts is a failure, not a skip, so a level cannot be
    // written with a script left out.
    MonoBehaviour* Script(Velto::GameObject& gameObject, const std::string& className,
                          const std::vector<ScriptField>& fields)
    {
        MonoScript* script = FindGameScript(build.scripts, className);
        MonoBehaviour* behaviour = script ? AddScriptComponent(gameObject, *script) : nullptr;
        if (!behaviour)
        {
            Fail("the level wants the script class " + className);
            return nullptr;
        }
        made.push_back(behaviour);
        // If setting the fields already left a reason, the message below does not replace it.
        if (!SetScriptFields(*behaviour, fields, error) || level.AddObject(*behaviour) == 0)
        {
            Fail("cannot write the " + className);
            return nullptr;
        }
        return behaviour;
    }

    // An undrawn trigger box that ends the run as a crash.
    bool CrashZone(const std::string& name, const Vector3f& centre, const Vector3f& size)
    {
        // The object gets no filter or renderer, only the collider and the script added below.
        // Both are needed: the box is the trigger and the script makes it a crash.
        GameObjectPlacement placement;
        placement.localPosition = centre;
        Transform* node = AddPlacedGameObject(level, made, name, placement, {});
        if (!node)
            return Fail("cannot write the " + name);
        ColliderDescription box;
        box.size = size;
        box.isTrigger = true;
        Collider* collider = AddCollider(*node->GetGameObject(), box);
        if (!collider)
            return Fail("cannot write the " + name);
        made.push_back(collider);
        if (level.AddObject(*collider) == 0)
            return Fail("cannot write the " + name);
        return Script(*node->GetGameObject(), "CrashZone", std::vector<ScriptField>()) != nullptr;
    }
    // Turns the zone's edges into a centre and a size across the full strip. A zone from z 10 to
    // 16 and from y -4 up to 2 gives the centre (0, -1, 13) and the size (4, 6, 6). The top must
    // lie above the bottom and the end after the start, or the size turns negative.
    bool CrashZone(const std::string& name, const CourseZone& zone)
    {
        return CrashZone(name, Vector3f(0.0f, (zone.topY + zone.bottomY) * 0.5f, (zone.startZ + zone.endZ) * 0.5f),
                         Vector3f(2.0f * kLevelGroundHalfWidth, zone.topY - zone.bottomY, zone.endZ - zone.startZ));
    }

    // Lays the ground run by run, then the pits, the fall zone and the obstacles. The course must
    // have at least one run and no empty run, because first and last points are read without a
    // check.
    bool Ground(const CourseProfile& course, Velto::Material& grass, Velto::Material& soil)
    {
        const int32_t groundLayer = literals.Int("GroundLayer");
        int piece = 0;
        for (size_t r = 0; r < course.runs.size(); ++r)
        {
            const std::vector<CoursePoint>& run = course.runs[r];
            float lowest = run.front().y;
            for (const CoursePoint& point : run)
                lowest = std::min(lowest, point.y);
            // One base for the whole run, not one per piece, so that the bottoms of neighbouring
            // pieces line up.
            const float base = lowest - kLevelGroundDepth;
            // Pieces share their boundary point, so the ground has no seam to fall through.
            for (size_t first = 0; first + 1 < run.size() || (first == 0 && run.size() == 1);)
            {
                // Were a piece 10 points long, a run of 20 would split into points 0-9, 9-18 and
                // 18-19. A piece must hold at least two points: with one, `last` would equal
                // `first` and the loop would not move on. That needs a triangle limit of 10 or
                // more, as (10 - 4) / 6 + 1 = 2.
                const size_t last = std::min(run.size() - 1, first + size_t(kLevelPiecePoints) - 1);
                const std::string name = "Ground " + std::to_string(++piece);
                // The caps go on the piece that starts the run and the one that ends it; a run
                // that fits one piece gets both.
                Mesh* mesh =
                    MakeLevelGroundPiece(name, run, first, last, base, first == 0, last + 1 == run.size(), error);
                if (!mesh)
                    return false;
                made.push_back(mesh);
                if (level.AddObject(*mesh) == 0)
                    return Fail("cannot write " + name);
                triangles += LevelTriangles(*mesh);
                ColliderDescription shape;
                shape.kind = kBuilderMeshCollider;
                shape.mesh = PPtr<Mesh>(mesh);
                // The wheels roll across the triangles' inner edges without a knock.
                shape.smoothSphereCollisions = true;
                if (!Drawn(name, mesh, {&grass, &soil}, GameObjectPlacement(), groundLayer, &shape))
                    return Fail("cannot write " + name);
                // Without this exit a single-point run would repeat for ever, as its `first` stays
                // 0.
                if (last + 1 >= run.size())
                    break;
                first = last;
            }
        }
        // The pits under the gaps, each with its crash zones.
        for (const CoursePit& pit : course.pits)
        {
            GameObjectPlacement placement;
            // Two metres more at either end, reaching under the lips. A gap from z 40 to 52 gets a
            // floor 16 long, from 38 to 54.
            const float length = pit.endZ - pit.startZ + 4.0f;
            // The box is one metre high, so a centre half a metre down puts its top face exactly
            // at floorY.
            placement.localPosition = Vector3f(0.0f, pit.floorY - 0.5f, (pit.startZ + pit.endZ) * 0.5f);
            placement.localScale = Vector3f(2.0f * kLevelGroundHalfWidth, 1.0f, length);
            ColliderDescription box;
            if (!Drawn("Pit", assets.pit, {build.rig.material}, placement, groundLayer, &box))
                return Fail("cannot write a pit");
            triangles += LevelTriangles(*assets.pit);
            if (!CrashZone("Pit Zone", pit.gapZone) || !CrashZone("Lip Zone", pit.lipZone))
                return false;
        }
        // Below everything, and beyond both ends.
        float lowest = 0.0f;
        // The search starts from 0, so a course lying wholly above that still counts 0 as its
        // lowest point.
        for (const std::vector<CoursePoint>& run : course.runs)
            for (const CoursePoint& point : run)
                lowest = std::min(lowest, point.y);
        // Takes the first run to begin the course and the last to end it, so the runs must be in
        // order along Z.
        const float first = course.runs.front().front().z - kLevelFallZoneBeyond;
        const float last = course.runs.back().back().z + kLevelFallZoneBeyond;
        const float fallTop = lowest - kCoursePitDepth - kLevelFallZoneBelowGround;
        // The box hangs below fallTop, half its height under it: it covers 8 to 16 metres below
        // the deepest pit level. Its width of 60 reaches 30 metres to either side, far past the
        // strip, to catch what falls off sideways.
        if (!CrashZone("Fall Zone", Vector3f(0.0f, fallTop - kLevelFallZoneBelowGround * 0.5f, (first + last) * 0.5f),
                       Vector3f(kLevelFallZoneBeyond, kLevelFallZoneBelowGround, last - first)))
            return false;
        for (const CourseObstacle& obstacle : course.obstacles)
        {
            GameObjectPlacement placement;
            // Half the height above the ground, so the scaled box rests on it. The meshes are one
            // metre in each direction, which makes the scale the obstacle's real size.
            placement.localPosition = Vector3f(0.0f, obstacle.groundY + obstacle.height * 0.5f, obstacle.z);
            placement.localScale = Vector3f(obstacle.width, obstacle.height, obstacle.depth);
            // Every kind other than a log is drawn as a crate.
            Mesh& mesh = obstacle.kind == CourseObstacle::kLog ? *assets.log : *assets.crate;
            ColliderDescription box;
            if (!Drawn(obstacle.kind == CourseObstacle::kLog ? "Log" : "Crate", &mesh, {build.rig.material}, placement,
                       groundLayer, &box))
                return Fail("cannot write an obstacle");
            triangles += LevelTriangles(mesh);
        }
        return true;
    }

    // A copy of the score board prefab, active, at `position`.
    bool ScoreBoard(const Vector3f& position)
    {
        const std::string resource = literals.Text("ScoreBoardResource");
        Transform* prefab = nullptr;
        // The search does not stop at a match, so if two prefabs shared the name the last would be
        // copied.
        for (Transform* root : build.prefabs)
            if (resource == root->GetGameObject()->GetName())
                prefab = root;
        if (!prefab)
            return Fail("no score board prefab");
        CloneRemapTable remap = MakeCloneRemapTable();
        Object* clone = CloneObjectHierarchy(prefab->GetGameObject(), remap);
        // The table's second entries are the copies' instance IDs. The copies are listed in `made`
        // before the checks below, so they are on record even if a later step fails.
        for (const CloneRemapEntry& entry : remap)
            if (Object* copy = Object::FindByInstanceID(entry.second))
                made.push_back(copy);
        Velto::GameObject* board = clone ? DynamicCastToGameObject(clone) : nullptr;
        if (!board)
            return Fail("cannot copy the score board");
        board->SetName("Score Board");
        Transform* found = board->QueryComponent<Transform>();
        if (!found)
            return Fail("cannot copy the score board");
        Transform& transform = *found;
        transform.SetLocalPosition(position);
        // The position and the active flags are set before the copy is written, so that the scene
        // holds them.
        SetActive(transform);
        // Fail() returns false, so the whole expression is true only when the write succeeded.
        return WritePrefab(level, transform) || Fail("cannot write the score board");
    }

    // Walks the whole hierarchy, as the flag belongs to each object separately and children may be
    // inactive too.
    static void SetActive(Transform& root)
    {
        root.GetGameObject()->SetIsActiveInternal(true);
        for (int32_t i = 0; i < root.GetChildrenCount(); ++i)
            SetActive(*root.GetChild(i));
    }
};
// Puts three scripts on the caption object and stops at the first that fails, with the reason set
// by Script(). The camera passed in must already be part of the level, since the text's field
// refers to it.
bool AddLevelCaption(LevelWriter& writer, Velto::GameObject& caption, Camera& camera)
{
    std::vector<ScriptField> text;
    text.push_back({"sourceText", ScriptFieldValue::Text("")});
    text.push_back({"fontAsset", ScriptFieldValue::ObjectReference(writer.build.font)});
    text.push_back({"matchScreenPixels", ScriptFieldValue::Flag(true)});
    text.push_back({"renderCamera", ScriptFieldValue::ObjectReference(&camera)});
    text.push_back({"baseColor", ScriptFieldValue::Colour(1.0f, 1.0f, 1.0f, 1.0f)});
    text.push_back({"anchorPoint", ScriptFieldValue::Integer(1)});
    text.push_back({"lineAlignment", ScriptFieldValue::Integer(1)});
    std::vector<ScriptField> selector;
    // On the 480 x 320 view this is the point 240 across and 16 below the top edge.
    selector.push_back(
        {"viewportPoint", ScriptFieldValue::Vector({kLevelCaptionViewport[0], kLevelCaptionViewport[1]})});
    return writer.Script(caption, "SpriteText", text) && writer.Script(caption, "CameraSelector", selector) &&
           writer.Script(caption, "TriggerHudText", std::vector<ScriptField>());
}
} // namespace

// Makes the six assets once for all levels. The chain stops at the first one that cannot be made,
// leaving the later pointers as they were, so the struct is of use only when this returns true.
bool MakeGameLevelAssets(GameBuild& build, GameLevelAssets& assets, std::string* error)
{
    const int grass[3] = {78, 150, 60};
    const int soil[3] = {128, 92, 58};
    // The different seeds keep grass and soil from showing the same speckles. The boxes are unit
    // cubes, so each placement can scale them to the size it needs.
    if (!(assets.grass = build.Keep(LevelGroundTexture("Ground Grass", grass, 10, 5, 1u, error))) ||
        !(assets.soil = build.Keep(LevelGroundTexture("Ground Soil", soil, 12, 7, 2u, error))) ||
        !(assets.hills = build.Keep(MakeLevelHills(error))) ||
        !(assets.log = build.Keep(MakeColouredBoxMesh("Log", Vector3f(1, 1, 1), kLevelLogColour, error))) ||
        !(assets.crate = build.Keep(MakeColouredBoxMesh("Crate", Vector3f(1, 1, 1), kLevelCrateColour, error))) ||
        !(assets.pit = build.Keep(MakeColouredBoxMesh("Pit", Vector3f(1, 1, 1), kLevelPitColour, error))))
        return false;
    // Sharing starts only when all six exist. The casts give the list a single element type, which
    // the loop over a braced list needs.
    for (Object* object :
         {static_cast<Object*>(assets.grass), static_cast<Object*>(assets.soil), static_cast<Object*>(assets.hills),
          static_cast<Object*>(assets.log), static_cast<Object*>(assets.crate), static_cast<Object*>(assets.pit)})
        build.Share("", object);
    return true;
}

// Records where things will be without making any of them. Button and menu rectangles come from
// the quads' real bounds, course data from the same profiles the levels are built from, so
// scripted input follows when either changes.
void AddGameLevelLayout(const GameLiteralTable& literals, GameBuild& build)
{
    // The HUD camera's orthographic view: kCourseHudViewSize units from the
    // centre to the top, the landscape view's proportions.
    const float pointsPerUnit = kGameLayoutViewHeight * 0.5f / kCourseHudViewSize;
    // Turns a centred, y-up position into points with the origin at the top left, hence the minus
    // sign for y. If the view size were 10, a unit would be 16 points, and a quad at the centre
    // with extents (2, 1) would become x 208, y 144, width 64, height 32.
    const auto rect = [&build, pointsPerUnit](const std::string& name, const Vector3f& centre, const Mesh& quad) {
        const Vector3f extent = quad.GetBounds().GetExtent();
        build.layout.AddRect(name, kGameLayoutViewWidth * 0.5f + (centre.x - extent.x) * pointsPerUnit,
                             kGameLayoutViewHeight * 0.5f - (centre.y + extent.y) * pointsPerUnit,
                             2.0f * extent.x * pointsPerUnit, 2.0f * extent.y * pointsPerUnit);
    };
    // The names must stay in the order of the button quads and of CourseButtonCentre, which share
    // the index. A button without a quad gets no entry.
    const char* const buttons[6] = {"hud.accelerateButton", "hud.brakeButton",     "hud.actionButton",
                                    "hud.leanLeftButton",   "hud.leanRightButton", "hud.pauseButton"};
    for (int i = 0; i < 6; ++i)
        if (build.course.buttonQuads[i])
            rect(buttons[i], CourseButtonCentre(i), *build.course.buttonQuads[i]);
    // The three menu items share one quad and differ only in their centres.
    const char* const items[3] = {"pause.resumeItem", "pause.restartItem", "pause.menuItem"};
    for (int i = 0; i < 3; ++i)
        if (build.course.itemQuad)
            rect(items[i], CourseMenuItemCentre(i), *build.course.itemQuad);

    const std::vector<std::string> scenes = literals.Texts("LevelScenes");
    // Stops at the shorter of the two, the scene list or the number of courses, so each entry has
    // both a name and a profile.
    for (int index = 0; index < int(scenes.size()) && index < kCourseLevelCount; ++index)
    {
        const CourseProfile course = MakeCourseProfile(index);
        // The controller's distance between the two lines, which stand at one height.
        build.layout.AddCourse(index, scenes[size_t(index)], course.finishZ - course.startZ);
        // Each run becomes an entry of its own, which is how a reader can tell where the gaps are.
        for (const std::vector<CoursePoint>& run : course.runs)
        {
            std::vector<std::pair<float, float>> points;
            for (const CoursePoint& point : run)
                points.emplace_back(point.z, point.y);
            build.layout.AddProfileRun(index, points);
        }
        // The profile gives the obstacle's middle; a depth of 2 at z 50 is written as 49 to 51.
        for (const CourseObstacle& obstacle : course.obstacles)
            build.layout.AddObstacle(index, obstacle.z - obstacle.depth * 0.5f, obstacle.z + obstacle.depth * 0.5f);
        for (const CoursePoint& checkpoint : course.checkpoints)
            build.layout.AddCheckpoint(index, checkpoint.z, checkpoint.y);
    }
}

// Writes one level into `level` and appends what it makes to `made`. The order matters in places:
// materials before the ground that uses them, and the furniture before the click's volume scripts
// and the caption, which work on what it made. On false the file and the list keep whatever was
// added up to then.
bool BuildGameLevel(SerializedFileWriter& level, BuiltObjects& made, GameBuild& build, const GameLevelAssets& assets,
                    const GameLiteralTable& literals, int index, std::string* error)
{
    LevelWriter writer{level, made, build, assets, literals, error};
    // `made` may already hold objects when this starts; the loops below begin here to leave those
    // alone.
    const size_t firstMade = made.size();
    const CourseProfile course = MakeCourseProfile(index);
    const int32_t uiLayer = literals.Int("UILayer");

    // The ground's looks: the built-in lit diffuse shader over the two textures.
    auto* diffuse = static_cast<Shader*>(ReferenceBuiltinResource(level, "Normal-Diffuse.shader", "Shader"));
    if (!diffuse)
        return writer.Fail("no built-in diffuse shader");
    // The shader is only referenced from the built-in resources, so unlike the materials it is not
    // added to the level's file.
    made.push_back(diffuse);
    Velto::Material* looks[2] = {};
    Texture2D* textures[2] = {assets.grass, assets.soil};
    const char* const lookNames[2] = {"Ground Top", "Ground Side"};
    // Both materials are written before Ground() runs, since its renderers point at them. White
    // leaves the textures' own colours unchanged.
    for (int i = 0; i < 2; ++i)
    {
        MaterialDescription material;
        material.name = lookNames[i];
        material.shader = diffuse;
        material.colors["_Color"] = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
        material.textures["_MainTex"].texture = textures[i];
        looks[i] = BuildMaterial(material);
        if (!looks[i])
            return writer.Fail("cannot make the ground's material");
        made.push_back(looks[i]);
        if (level.AddObject(*looks[i]) == 0)
            return writer.Fail("cannot write the ground's material");
    }
    if (!writer.Ground(course, *looks[0], *looks[1]))
        return false;

    // The backdrop, the sky and the light.
    GameObjectPlacement hills;
    hills.localPosition = Vector3f(kLevelHillsX, 0.0f, 0.0f);
    // Backdrop only: no collider.
    if (!writer.Drawn("Hills", assets.hills, {build.rig.material}, hills, 0, nullptr))
        return writer.Fail("cannot write the hills");
    writer.triangles += LevelTriangles(*assets.hills);
    // The follow camera moves it from the first step; it starts where that puts it.
    const Vector3f towardsCamera = NormalizeSafeVector3(Vector3f(5.0f, 1.0f, 0.0f));
    CameraObjectDescription mainCamera;
    // Puts the camera at about (4.41, 1.88, rigZ), 4.5 metres from a point one metre above the
    // rig's place. The mask clears just the UI layer's bit, so this camera leaves that layer out;
    // the layer number must lie between 0 and 31 for the shift.
    mainCamera.Tagged(kMainCameraTag)
        .At(Vector3f(0.0f, 1.0f, course.rigZ) + towardsCamera * 4.5f)
        .ClearingTo(kLevelSkyColour)
        .Depth(literals.Float("SceneCameraDepth"))
        .CullingMask(~(1u << uint32_t(uiLayer)));
    // A quarter turn that swings the view from +Z to -X, across the track.
    mainCamera.rotation = AxisAngleToQuaternion(Vector3f(0, 1, 0), -std::numbers::pi_v<float> / 2.0f);
    if (!AddCameraObject(level, made, mainCamera))
        return writer.Fail("cannot write the main camera");
    // The rotation applies the 50 degree tilt first and the quarter turn second, so the light's +Z
    // ends up at about (-0.64, -0.77, 0).
    LightDescription sun;
    sun.name = "Sun";
    sun.type = kLightDirectional;
    sun.intensity = 0.6f;
    sun.color = ColorRGBAf(1.0f, 0.97f, 0.9f, 1.0f);
    // Shining from above the camera's side: down and towards -X.
    sun.rotation = AxisAngleToQuaternion(Vector3f(0, 1, 0), -std::numbers::pi_v<float> / 2.0f) *
                   AxisAngleToQuaternion(Vector3f(1, 0, 0), 50.0f * std::numbers::pi_v<float> / 180.0f);
    if (!AddLightGameObject(level, sun, made, error))
        return false;

    // The rig at the start, its wheels on the ground.
    Transform* rig = MakeBikeRig(made, build.rig, Vector3f(0.0f, 0.0f, course.rigZ), true, error);
    if (!rig || !WritePrefab(level, *rig))
        return writer.Fail("cannot write the rig");

    // The furniture: the lines' triggers stand above the ground at their
    // place, their gate and markers settle onto it.
    CourseLayout layout;
    // Both lines use the same fixed height, so the distance between them is exactly finishZ -
    // startZ, the length AddGameLevelLayout writes. Checkpoints add the height to their own ground
    // instead.
    layout.startLine = Vector3f(0.0f, kLevelTriggerHeight, course.startZ);
    layout.finishLine = Vector3f(0.0f, kLevelTriggerHeight, course.finishZ);
    for (const CoursePoint& checkpoint : course.checkpoints)
        layout.checkpoints.push_back(Vector3f(0.0f, checkpoint.y + kLevelTriggerHeight, checkpoint.z));
    // Only the first level gets hints.
    layout.hints = index == 0 ? 2 : 0;
    // Filled in by AddCourseFurniture and needed for the caption further down, so the furniture
    // has to come first.
    Camera* camera = nullptr;
    if (!AddCourseFurniture(level, made, build.course, layout, error, &camera))
        return false;
    // The controller's click follows the sound setting.
    for (size_t i = firstMade; i < made.size(); ++i)
    {
        // Script() appends to `made` during this loop, so it must go by index with the size read
        // afresh; iterators could be invalidated. It still ends, because the added behaviours are
        // not audio sources. Sources made after this point are not reached.
        auto* source = dynamic_cast<AudioSource*>(made[i]);
        if (source && source->GetGameObject() &&
            !writer.Script(*source->GetGameObject(), "AudioVolumeHelper", std::vector<ScriptField>()))
            return false;
    }
    const float boardZ = course.finishZ - kLevelBoardBeforeFinish;
    float boardGround = 0.0f;
    // Where the course has no ground at that z, the board is placed as if the ground were at 0.
    if (!course.HeightAt(boardZ, &boardGround))
        boardGround = 0.0f;
    if (!writer.ScoreBoard(Vector3f(kLevelBoardBehind, boardGround + kLevelBoardHeight, boardZ)))
        return false;

    // The level's caption, which settles in front of the furniture's UI camera.
    GameObjectPlacement captionPlace;
    // In front means along +Z from the UI camera.
    captionPlace.localPosition = CourseUICameraPosition() + Vector3f(0.0f, 0.0f, kLevelCaptionDistance);
    // The text builds its own mesh.
    Transform* caption = writer.Drawn("Caption", nullptr, {build.fontMaterial}, captionPlace, uiLayer, nullptr);
    if (!caption)
        return writer.Fail("cannot write the caption");
    if (!AddLevelCaption(writer, *caption->GetGameObject(), *camera))
        return false;

    // The bounds.
    int gameObjects = 0;
    // Counts every game object this level made, including those inside the rig, the furniture and
    // the copied board.
    for (size_t i = firstMade; i < made.size(); ++i)
        if (dynamic_cast<Velto::GameObject*>(made[i]))
            ++gameObjects;
    // Exactly meeting a budget is allowed. The check comes last because the totals are known only
    // then, when the objects are already in the file, so the result must be looked at before the
    // file is used. The message counts levels from 1, the index from 0.
    if (writer.triangles > kGameLevelTriangleBudget || gameObjects > kGameLevelObjectBudget)
        return writer.Fail("level " + std::to_string(index + 1) + " holds " + std::to_string(writer.triangles) +
                           " triangles and " + std::to_string(gameObjects) + " game objects, over its budget of " +
                           std::to_string(kGameLevelTriangleBudget) + " and " + std::to_string(kGameLevelObjectBudget));
    return true;
}
