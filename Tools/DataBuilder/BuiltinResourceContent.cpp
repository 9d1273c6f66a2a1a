/*
 * Supplies the contents of the built-in resource file: shaders from source, two falloff textures,
 * two plain materials, the default font with its texture and material, and simple meshes.
 * Registration stores a provider function for each entry, and the objects are made when a provider
 * runs. Providers share a map of objects already made, through which a material finds its shader
 * and texture, so those must be made before it. Further helpers find a built-in shader's path
 * identifier and let other files refer to built-in objects without holding them.
 */
#include "Tools/DataBuilder/BuiltinResourceContent.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/ErrorText.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/FontBake.h"
#include "Tools/DataBuilder/MeshData.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/ShaderData.h"
#include "Tools/DataBuilder/TextureData.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace
{
constexpr float kPi = 3.14159265358979f;

// Library shaders without a lookup key, at path identifiers of our own past
// the table's: other files reach them through their shader name maps.
struct LibraryShader
{
    const char* file;
    int32_t pathID;
};
// A shader source found neither among the resource entries nor here makes
// RegisterBuiltinResourceContent fail, so a new library shader needs a line with an unused path
// identifier.
constexpr LibraryShader kLibraryShaders[] = {
    {"Internal-UnlitReplacement.shader", 20001},
    {"Grab-Tint.shader", 20002},
    {"Projector-Multiply.shader", 20003},
};

bool IsBuiltinResourceEntry(const std::string& file)
{
    // Name and class must both match, since one name can stand for entries of several classes.
    for (const BuiltinResourceEntry& entry : GetBuiltinResourceEntries())
        if (file == entry.name && std::string("Shader") == entry.className)
            return true;
    return false;
}

// The objects made in the current build, by entry name, so a material can
// point at the shader and texture the same file holds. The builder asks for
// entries in the list's order, which has every shader and texture before the
// materials, so each build refreshes them before a material reads them.
std::map<std::string, Object*>& MadeObjects()
{
    // Plain pointers that are not owned here. The map lives as long as the process, so an entry
    // from an earlier build stays until its provider runs again and replaces it.
    static std::map<std::string, Object*> made;
    return made;
}

Object* Remember(const std::string& name, Object* object)
{
    // A failed build stores null here, which later lookups report as not found.
    MadeObjects()[name] = object;
    return object;
}

template <typename T>
T* Made(const std::string& name)
{
    const auto found = MadeObjects().find(name);
    // The cast is checked, so asking for a name under the wrong class gives null as well.
    return found == MadeObjects().end() ? nullptr : dynamic_cast<T*>(found->second);
}

// ---- Textures

// A white square whose alpha falls from 1 at the centre, shaped by `power`, to
// 0 at the square's edge; with `clearBorder` it reaches 0 at the centres of the
// edge texels already, so a clamped lookup beyond the square (a spot cookie
// projected past its cone) reads nothing. The smaller mip levels are filtered
// from the top one, which blends the inside into their edge texels, so their
// edges are cleared again (a level of 2 x 2 or less is then clear throughout).
Texture2D* MakeFalloffTexture(const std::string& name, int size, float power, bool clearBorder = false)
{
    Texture2DDescription description;
    description.name = name;
    description.width = size;
    description.height = size;
    description.format = kTexFormatRGBA32;
    description.mipMap = true;
    description.readable = false;
    description.settings.m_WrapMode = kTexWrapClamp;
    description.pixels.resize(size_t(size) * size_t(size) * 4u);
    const float centre = float(size - 1) * 0.5f;
    // With size 32 the centre is 15.5. A cleared border uses radius 15.5, so column 0 lies at
    // distance 1 or more and gets alpha 0. Otherwise the radius is 16, column 0 gives dx =
    // -0.96875, and the falloff reaches 0 at the texel's outer side.
    const float radius = clearBorder ? centre : centre + 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float dx = (float(x) - centre) / radius;
            const float dy = (float(y) - centre) / radius;
            // Corner texels lie further than 1 from the centre, so the difference goes negative
            // there. It is clamped before the power is taken, because a negative base with a
            // fractional exponent gives no number.
            const float falloff = std::pow(std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f), power);
            uint8_t* pixel = &description.pixels[(size_t(y) * size_t(size) + size_t(x)) * 4u];
            pixel[0] = pixel[1] = pixel[2] = 255;
            pixel[3] = uint8_t(std::lround(falloff * 255.0f));
        }
    Texture2D* texture = BuildTexture2D(description, nullptr);
    if (!texture || !clearBorder)
        return texture;
    // Level 0 is left out because its radius already put the border at 0. For size 32 the levels
    // visited have sides 16, 8, 4, 2 and 1.
    for (int level = 1, side = size / 2; side >= 1; ++level, side /= 2)
    {
        uint8_t* pixels = texture->GetImageLevelData(0, level);
        // No data for a level means there are no further ones to clear; the texture is still
        // returned.
        if (!pixels)
            break;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (x == 0 || y == 0 || x == side - 1 || y == side - 1)
                    pixels[(size_t(y) * size_t(side) + size_t(x)) * 4u + 3u] = 0;
    }
    return texture;
}

// ---- Meshes

// Tangents along the direction u grows, handedness +1: each generator lays
// u out around its axis, so this is the surface's own u direction.
void AddTangentsFromU(MeshDescription& mesh)
{
    // Vertices that no usable triangle reaches keep this default, so each one has a tangent of
    // length 1.
    mesh.tangents.assign(mesh.vertices.size(), Vector4f(1, 0, 0, 1));
    for (const std::vector<uint32_t>& triangles : mesh.submeshes)
        for (size_t i = 0; i + 2 < triangles.size(); i += 3)
        {
            const uint32_t a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
            const Vector3f e1 = mesh.vertices[b] - mesh.vertices[a];
            const Vector3f e2 = mesh.vertices[c] - mesh.vertices[a];
            const float du1 = mesh.uv[b].x - mesh.uv[a].x, dv1 = mesh.uv[b].y - mesh.uv[a].y;
            const float du2 = mesh.uv[c].x - mesh.uv[a].x, dv2 = mesh.uv[c].y - mesh.uv[a].y;
            // Twice the triangle's signed area in texture space. Near 0 the direction of u is
            // undefined and the division below would blow up, so the triangle is skipped.
            const float det = du1 * dv2 - du2 * dv1;
            if (std::abs(det) < 1e-12f)
                continue;
            // Solves e1 = du1 * T + dv1 * B and e2 = du2 * T + dv2 * B for T. With e1 = (1, 0, 0),
            // e2 = (0, 0, 1), du1 = dv2 = 1 and du2 = dv1 = 0, det is 1 and T is (1, 0, 0), the
            // way u grows.
            const Vector3f t = (e1 * dv2 - e2 * dv1) / det;
            for (uint32_t v : {a, b, c})
            {
                // Orthogonal to the normal, so lighting on a seam stays smooth.
                Vector3f along = t - mesh.normals[v] * Dot(t, mesh.normals[v]);
                const float length = Magnitude(along);
                // Nothing is left when the direction runs along the normal or the triangle has
                // collapsed to a line, as beside a sphere's pole. The vertex then keeps the
                // tangent it has.
                if (length > 1e-6f)
                {
                    along = along / length;
                    // A vertex shared by several triangles takes the last one's tangent; they are
                    // not averaged.
                    mesh.tangents[v] = Vector4f(along.x, along.y, along.z, 1.0f);
                }
            }
        }
}

// Rings of a surface of revolution about y: `profile` gives each ring's
// radius, height and the normal's (radial, y) parts, from bottom to top.
struct Ring
{
    float radius;
    float y;
    float normalRadial;
    float normalY;
    float v;
};

void AddRevolution(MeshDescription& mesh, const std::vector<Ring>& rings, int segments)
{
    // Indices are counted from here, so a surface can be added to a mesh that already has
    // vertices.
    const uint32_t first = uint32_t(mesh.vertices.size());
    for (const Ring& ring : rings)
        for (int s = 0; s <= segments; ++s)
        {
            // Each ring has segments + 1 vertices. The last repeats the first one's position with
            // the other end of u, so the texture doesn't run backwards across the seam.
            const float u = float(s) / float(segments);
            const float angle = u * 2.0f * kPi;
            const float c = std::cos(angle), sn = std::sin(angle);
            mesh.vertices.push_back(Vector3f(ring.radius * c, ring.y, ring.radius * sn));
            mesh.normals.push_back(
                NormalizeVector3(Vector3f(ring.normalRadial * c, ring.normalY, ring.normalRadial * sn)));
            mesh.uv.push_back(Vector2f(1.0f - u, ring.v));
        }
    // The caller must have made the first submesh already. Fewer than two rings add vertices but
    // no triangles.
    std::vector<uint32_t>& triangles = mesh.submeshes[0];
    const uint32_t stride = uint32_t(segments + 1);
    for (uint32_t r = 0; r + 1 < rings.size(); ++r)
        for (uint32_t s = 0; s < uint32_t(segments); ++s)
        {
            // a and b are neighbours on one ring, c and d stand above them on the next. With 24
            // segments the stride is 25, so the first cell has a = 0, b = 1, c = 25, d = 26 and
            // the triangles 0, 25, 1 and 1, 25, 26. Changing the order would turn the surface
            // inside out.
            const uint32_t a = first + r * stride + s, b = a + 1, c = a + stride, d = c + 1;
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
}

// A flat disc at height y facing up (+1) or down (-1).
void AddDisc(MeshDescription& mesh, float radius, float y, float facing, int segments)
{
    // The disc has vertices of its own, even where its rim meets a cylinder's side, because the
    // flat normal differs from the side's. 24 segments make 26 vertices: the centre and 25 on the
    // rim.
    const uint32_t centre = uint32_t(mesh.vertices.size());
    mesh.vertices.push_back(Vector3f(0, y, 0));
    mesh.normals.push_back(Vector3f(0, facing, 0));
    mesh.uv.push_back(Vector2f(0.5f, 0.5f));
    for (int s = 0; s <= segments; ++s)
    {
        const float angle = float(s) / float(segments) * 2.0f * kPi;
        const float c = std::cos(angle), sn = std::sin(angle);
        mesh.vertices.push_back(Vector3f(radius * c, y, radius * sn));
        mesh.normals.push_back(Vector3f(0, facing, 0));
        // Multiplying by `facing` mirrors v on the lower disc, which is seen from the other side.
        mesh.uv.push_back(Vector2f(0.5f + 0.5f * c, 0.5f + 0.5f * sn * facing));
    }
    for (uint32_t s = 0; s < uint32_t(segments); ++s)
    {
        const uint32_t a = centre + 1 + s, b = a + 1;
        // The order of the rim vertices is swapped between the two cases so that the front of each
        // triangle lies on the side the normal points to.
        if (facing > 0)
            mesh.submeshes[0].insert(mesh.submeshes[0].end(), {centre, b, a});
        else
            mesh.submeshes[0].insert(mesh.submeshes[0].end(), {centre, a, b});
    }
}

// A sphere of radius 0.5; with `stretch` > 0 its halves move apart by that
// much, joined by a cylinder: the capsule.
MeshDescription MakeSphere(const std::string& name, float stretch)
{
    MeshDescription mesh;
    mesh.name = name;
    mesh.submeshes.resize(1);
    const int stacks = 16;
    std::vector<Ring> rings;
    // The full height. A capsule with stretch 1 is 2 high and runs from y = -1 to 1; the sphere
    // runs from -0.5 to 0.5.
    const float total = 1.0f + stretch;
    const auto addRing = [&](float phi, float offset) {
        const float y = 0.5f * std::sin(phi) + offset;
        // v follows the height rather than the angle, from 0 at the bottom to 1 at the top. The
        // normal ignores the offset, since moving a half doesn't change its slope.
        rings.push_back({0.5f * std::cos(phi), y, std::cos(phi), std::sin(phi), (y + total * 0.5f) / total});
    };
    for (int i = 0; i <= stacks; ++i)
    {
        // Goes from the bottom pole to the top one in 16 steps, so i = 8 is the equator exactly.
        // The tests below compare whole numbers and don't depend on rounding.
        const float phi = -0.5f * kPi + kPi * float(i) / float(stacks);
        if (i * 2 < stacks)
            addRing(phi, -stretch * 0.5f);
        else if (i * 2 > stacks)
            addRing(phi, stretch * 0.5f);
        else
        {
            // The capsule's equator is two rings, its straight side between them.
            addRing(phi, -stretch * 0.5f);
            // A sphere gets a single equator ring, 17 rings in all against the capsule's 18. A
            // second one would coincide with the first and add triangles without area.
            if (stretch > 0.0f)
                addRing(phi, stretch * 0.5f);
        }
    }
    AddRevolution(mesh, rings, 24);
    // Needs the finished positions, normals, texture coordinates and triangles, so it comes last,
    // as in the other generators.
    AddTangentsFromU(mesh);
    return mesh;
}

// A cylinder of radius 0.5 from y = -1 to 1 with flat caps.
MeshDescription MakeCylinder(const std::string& name)
{
    MeshDescription mesh;
    mesh.name = name;
    mesh.submeshes.resize(1);
    // Both rings have a normal without a y part, so the side is shaded as upright. The radius of
    // 0.5 and the 24 segments match the discs below, which closes the shape without gaps.
    AddRevolution(mesh, {{0.5f, -1.0f, 1.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 1.0f, 0.0f, 1.0f}}, 24);
    AddDisc(mesh, 0.5f, 1.0f, 1.0f, 24);
    AddDisc(mesh, 0.5f, -1.0f, -1.0f, 24);
    AddTangentsFromU(mesh);
    return mesh;
}

// A 10 x 10 grid in the xz plane facing up, side 10.
MeshDescription MakePlane(const std::string& name)
{
    MeshDescription mesh;
    mesh.name = name;
    mesh.submeshes.resize(1);
    const int cells = 10;
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x)
        {
            mesh.vertices.push_back(Vector3f(float(x) - 5.0f, 0.0f, float(z) - 5.0f));
            mesh.normals.push_back(Vector3f(0, 1, 0));
            // Both coordinates run against the axes: the corner at x = -5, z = -5 gets (1, 1) and
            // the opposite one (0, 0).
            mesh.uv.push_back(Vector2f(1.0f - float(x) / float(cells), 1.0f - float(z) / float(cells)));
        }
    for (uint32_t z = 0; z < uint32_t(cells); ++z)
        for (uint32_t x = 0; x < uint32_t(cells); ++x)
        {
            // A row has 11 vertices, so the first cell uses 0, 1, 11 and 12. The grid comes to 121
            // vertices and 200 triangles.
            const uint32_t a = z * (cells + 1) + x, b = a + 1, c = a + cells + 1, d = c + 1;
            mesh.submeshes[0].insert(mesh.submeshes[0].end(), {a, c, b, b, c, d});
        }
    AddTangentsFromU(mesh);
    return mesh;
}

MeshDescription MakeCube(const std::string& name)
{
    MeshDescription mesh = MakeCubeMeshDescription(name, 1.0f);
    AddTangentsFromU(mesh);
    return mesh;
}

// ---- The default font

// The key the texture and the material are remembered under ("Arial.ttf"
// names three entries).
const char* const kFontTextureKey = "Arial.ttf Texture2D";
const char* const kFontMaterialKey = "Arial.ttf Material";

// The default font's bake, made once per process: the bake is pure, and the
// texture, the material and the font must agree on it.
struct DefaultFontBake
{
    bool baked = false;
    BakedFont font;
    std::string error;
};

const DefaultFontBake& GetDefaultFontBake()
{
    // A failed bake is kept too, so it is not tried again within the process, and each later
    // request gets the same error.
    static const DefaultFontBake bake = [] {
        DefaultFontBake result;
        result.baked =
            BakeFont(GetDefaultFontFile(), kDefaultFontPixelSize, GetDefaultFontCodes(), &result.font, &result.error);
        return result;
    }();
    return bake;
}

// The bake, or null with its reason logged (the builder then reports the
// entry's provider made no object).
const BakedFont* DefaultFontOrLog()
{
    const DefaultFontBake& bake = GetDefaultFontBake();
    if (!bake.baked)
    {
        ErrorString(("The default font could not be baked: " + bake.error).c_str());
        return nullptr;
    }
    return &bake.font;
}

Object* MakeDefaultFontTexture()
{
    const BakedFont* baked = DefaultFontOrLog();
    if (!baked)
        return nullptr;
    Texture2DDescription description;
    description.name = "Arial.ttf";
    description.width = baked->atlasWidth;
    description.height = baked->atlasHeight;
    description.format = kTexFormatAlpha8;
    description.mipMap = false;
    description.readable = false;
    description.settings.m_WrapMode = kTexWrapClamp;
    // The format has one byte per texel, like the baked coverage, so the atlas goes over
    // unchanged. Its rows already start at the bottom.
    description.pixels = baked->alpha;
    return Remember(kFontTextureKey, BuildTexture2D(description, nullptr));
}

Object* MakeDefaultFontMaterial()
{
    MaterialDescription description;
    description.name = "Arial.ttf";
    // The shader and the texture are looked up when the provider runs. Whichever has not been made
    // by then is null here, and no error is raised at this point.
    description.shader = Made<Shader>("Font.shader");
    description.colors["_Color"] = ColorRGBAf(1, 1, 1, 1);
    description.textures["_MainTex"].texture = Made<Texture2D>(kFontTextureKey);
    return Remember(kFontMaterialKey, BuildMaterial(description));
}

Object* MakeDefaultFont()
{
    const BakedFont* baked = DefaultFontOrLog();
    if (!baked)
        return nullptr;
    // The font points at the material and the texture, so its provider has to run after both of
    // theirs.
    Font* font = static_cast<Font*>(Object::CreateByClassID(CLASS_Font, 0, nullptr, kCreateObjectDefault));
    if (!font)
        return nullptr;
    font->SetName("Arial.ttf");
    font->m_AsciiStartOffset = 0;
    font->m_FontCountX = 16;
    font->m_FontCountY = 16;
    font->m_Kerning = 1.0f;
    font->m_ConvertCase = 0;
    ApplyBakedFont(*baked, *font);
    font->m_DefaultMaterial = Made<Velto::Material>(kFontMaterialKey);
    font->m_Texture = Made<Texture2D>(kFontTextureKey);
    return font;
}

bool RegisterMesh(const std::string& name, MeshDescription (*make)(const std::string&), std::string* error)
{
    // The name and the generator are captured by value because the provider runs after this call
    // has returned. Each run builds a new mesh.
    return RegisterBuiltinResourceProvider(
        name, "Mesh", [name, make]() -> Object* { return BuildMesh(make(name), nullptr); }, error);
}
} // namespace

void ApplyBakedFont(const BakedFont& baked, Font& font)
{
    font.m_GridFont = false;
    font.m_LineSpacing = baked.lineHeight;
    font.m_FontSize = baked.pixelSize;
    font.m_Ascent = baked.ascent;
    // Glyphs and kerning pairs are appended without clearing the lists, so the font should be a
    // new one; applying a bake twice would list everything twice.
    for (const BakedGlyph& glyph : baked.glyphs)
    {
        CharacterInfo record;
        record.index = glyph.code;
        record.uv = glyph.uv;
        record.vert = glyph.vert;
        // The record's width is the distance to the next character, not the drawn rectangle's
        // width. For the block font's 'A' it is 10, though the block is 8 wide.
        record.width = glyph.advance;
        font.m_CharacterRects.push_back(record);
    }
    for (const BakedKerningPair& pair : baked.kerning)
        font.m_KerningValues.push_back({{pair.left, pair.right}, pair.amount});
}

bool RegisterBuiltinResourceContent(std::string* error)
{
    for (const auto& [file, text] : GetBuiltinShaderSources())
    {
        const std::string name = file;
        const std::string source = text;
        // Holds its own copies of the name and the source, so it doesn't depend on the loop's
        // variables when it runs later.
        const BuiltinResourceProvider provider = [name, source]() {
            return Remember(name, BuildShader(source, nullptr));
        };
        // Has to be asked first: the path identifier lookup in the other branch also finds table
        // entries and would register them as library objects.
        if (IsBuiltinResourceEntry(name))
        {
            if (!RegisterBuiltinResourceProvider(name, "Shader", provider, error))
                return false;
        }
        else if (const int32_t pathID = GetBuiltinShaderPathID(name); pathID != 0)
        {
            if (!RegisterBuiltinLibraryObject(pathID, provider, error))
                return false;
        }
        else
            return FailWithError(error, "The shader file " + name + " has no place in the built-in resources");
    }

    // The first texture fades evenly and has its border cleared on every level. The second is
    // larger, falls off with the square, and keeps its filtered edges.
    if (!RegisterBuiltinResourceProvider(
            "Soft.psd", "Texture2D",
            [] { return Remember("Soft.psd", MakeFalloffTexture("Soft.psd", 32, 1.0f, true)); }, error) ||
        !RegisterBuiltinResourceProvider(
            "Default-Particle.psd", "Texture2D",
            [] { return Remember("Default-Particle.psd", MakeFalloffTexture("Default-Particle.psd", 64, 2.0f)); },
            error))
        return false;

    // The shader lookups sit inside the providers on purpose. At registration nothing may have
    // been made yet, and the materials would be left without shaders.
    if (!RegisterBuiltinResourceProvider(
            "Default-Diffuse.mat", "Material",
            []() -> Object* {
                MaterialDescription description;
                description.name = "Default-Diffuse.mat";
                description.shader = Made<Shader>("Normal-Diffuse.shader");
                description.colors["_Color"] = ColorRGBAf(1, 1, 1, 1);
                return BuildMaterial(description);
            },
            error) ||
        !RegisterBuiltinResourceProvider(
            "Default-Particle.mat", "Material",
            []() -> Object* {
                MaterialDescription description;
                description.name = "Default-Particle.mat";
                description.shader = Made<Shader>("Particle Add.shader");
                description.colors["_TintColor"] = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
                description.textures["_MainTex"].texture = Made<Texture2D>("Default-Particle.psd");
                return BuildMaterial(description);
            },
            error))
        return false;

    // Three entries share this name and are told apart by class. The material's provider uses the
    // texture, and the font's uses both.
    if (!RegisterBuiltinResourceProvider("Arial.ttf", "Texture2D", MakeDefaultFontTexture, error) ||
        !RegisterBuiltinResourceProvider("Arial.ttf", "Material", MakeDefaultFontMaterial, error) ||
        !RegisterBuiltinResourceProvider("Arial.ttf", "Font", MakeDefaultFont, error))
        return false;

    // Stops at the first failure, with its reason in `error`. Each shape is registered under two
    // names, with and without "New-", and gets a separate mesh for each. The capsule is the sphere
    // generator with a stretch of 1.
    return RegisterMesh("Cube.fbx", MakeCube, error) &&
           RegisterMesh(
               "New-Sphere.fbx", [](const std::string& n) { return MakeSphere(n, 0.0f); }, error) &&
           RegisterMesh(
               "Sphere.fbx", [](const std::string& n) { return MakeSphere(n, 0.0f); }, error) &&
           RegisterMesh(
               "New-Capsule.fbx", [](const std::string& n) { return MakeSphere(n, 1.0f); }, error) &&
           RegisterMesh(
               "Capsule.fbx", [](const std::string& n) { return MakeSphere(n, 1.0f); }, error) &&
           RegisterMesh("New-Cylinder.fbx", MakeCylinder, error) && RegisterMesh("Cylinder.fbx", MakeCylinder, error) &&
           RegisterMesh("New-Plane.fbx", MakePlane, error) && RegisterMesh("Plane.fbx", MakePlane, error);
}

void ListBuiltinShadersInPlayerData(PlayerDataDescription& description)
{
    // Nothing is built here; the function stored in the description does the work when the player
    // data builder calls it. It builds each shader again and enters it in the table as an object
    // of the built-in resource file, so references to it point there.
    description.externalShaders = [](BuildObjectTable& table) {
        std::vector<Object*> shaders;
        for (const auto& [file, text] : GetBuiltinShaderSources())
        {
            const int32_t pathID = GetBuiltinShaderPathID(file);
            // A shader without a place, or one that fails to build, is left out silently, unlike
            // in RegisterBuiltinResourceContent, where a missing place is an error.
            if (pathID == 0)
                continue;
            Shader* shader = BuildShader(text, nullptr);
            if (!shader)
                continue;
            if (!table.Add(shader->GetInstanceID(), BuiltinResourceManager::kResourceFileName, pathID))
            {
                // A shader the table refuses is not in the returned list, so it has to be
                // destroyed here or nobody would.
                Object::Destroy(shader);
                continue;
            }
            shaders.push_back(shader);
        }
        return shaders;
    };
}

const char* GetDefaultFontFile()
{
    // The path is a macro set by the build, so it is fixed when the tool is compiled.
    return VELTO_DEFAULT_FONT_FILE;
}

const std::vector<uint32_t>& GetDefaultFontCodes()
{
    // Printable ASCII (32 to 126, 95 codes) and the upper part of Latin-1 (160 to 255, 96 codes),
    // 191 in all. The control codes 127 to 159 between them have no glyphs and are left out. The
    // list is made once and shared.
    static const std::vector<uint32_t> codes = [] {
        std::vector<uint32_t> list;
        for (uint32_t code = 32; code <= 126; ++code)
            list.push_back(code);
        for (uint32_t code = 160; code <= 255; ++code)
            list.push_back(code);
        return list;
    }();
    return codes;
}

int32_t GetBuiltinShaderPathID(const std::string& file)
{
    // The resource table is searched before the library list. 0 means the shader has no place in
    // the file, so it can't serve as a real path identifier.
    for (const BuiltinResourceEntry& entry : GetBuiltinResourceEntries())
        if (file == entry.name && std::string("Shader") == entry.className)
            return entry.pathID;
    for (const LibraryShader& shader : kLibraryShaders)
        if (file == shader.file)
            return shader.pathID;
    return 0;
}

Object* ReferenceBuiltinResource(SerializedFileWriter& writer, const std::string& name, const std::string& className)
{
    for (const BuiltinResourceEntry& entry : GetBuiltinResourceEntries())
    {
        // The class is compared as well, because a name alone can be ambiguous: "Arial.ttf" is a
        // texture, a material and a font.
        if (name != entry.name || className != entry.className)
            continue;
        // An object of the right class whose contents are never filled in. It exists so that the
        // caller's objects can point at it, and the writer turns such references into the built-in
        // file's name and path identifier.
        Object* standIn = Object::CreateByClassID(Object::ClassIDForName(entry.className), 0, nullptr, 0);
        if (!standIn)
            return nullptr;
        if (!writer.AddExternalObject(*standIn, BuiltinResourceManager::kResourceFileName, entry.pathID))
        {
            Object::Destroy(standIn);
            return nullptr;
        }
        // Nothing here keeps the object, so on success it is the caller's to look after. Null
        // means an unknown entry, a class that can't be created or a refusal by the writer.
        return standIn;
    }
    return nullptr;
}
