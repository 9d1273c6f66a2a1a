// The engine's libraries link one way: a file may include only files of its
// own layer or of a layer below it. This reads every quoted include under the
// source roots and fails on any that goes up or sideways, or that touches a
// file no layer claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Lowest first. A layer may include itself and every layer before it, so the
// order of this enum is the rule. Host sits beside Engine at the top: it may
// include everything, and nothing but host code may include it. The shader
// language's front end is a library of its own on the device layer alone,
// below the shaders library: it may include only core and device files, and
// only the shaders library and those above it may include it. The networking
// kit is likewise a library of its own on the core alone: its files include
// only core files and each other, and only network, engine and host files
// include it.
enum class Layer
{
    Core,
    Device,
    Player,
    Scripting,
    ShaderLanguage,
    Shaders,
    Rendering,
    Meshes,
    Physics,
    Animation,
    Audio,
    Gui,
    NetworkKit,
    Network,
    Engine,
    Host,
};

const char* LayerName(Layer layer)
{
    switch (layer)
    {
    case Layer::Core: return "core";
    case Layer::Device: return "device";
    case Layer::Player: return "player";
    case Layer::Scripting: return "scripting";
    case Layer::ShaderLanguage: return "shader language";
    case Layer::Shaders: return "shaders";
    case Layer::Rendering: return "rendering";
    case Layer::Meshes: return "meshes";
    case Layer::Physics: return "physics";
    case Layer::Animation: return "animation";
    case Layer::Audio: return "audio";
    case Layer::Gui: return "gui";
    case Layer::NetworkKit: return "network kit";
    case Layer::Network: return "network";
    case Layer::Engine: return "engine";
    case Layer::Host: return "host";
    }
    return "?";
}

bool MayInclude(Layer from, Layer to)
{
    if (from == Layer::ShaderLanguage)
        return to <= Layer::Device || to == from;
    if (from == Layer::NetworkKit)
        return to == Layer::Core || to == from;
    if (to == Layer::NetworkKit)
        return from >= Layer::Network;
    return to <= from;
}

struct LayerRow
{
    std::string_view path;
    Layer layer;
};

// Which layer each source file belongs to. Paths are relative to the source
// root. A trailing '/' marks a folder (with all its subfolders); a path without
// it names one file, without extension, standing for its .h, .cpp and so on.
// The most specific row wins: a file row beats any folder row, a deeper folder
// beats a shallower one. A file no row claims fails the check, so a new folder
// needs a row here. Rows may name folders that do not exist yet.
constexpr LayerRow kLayers[] = {
    // core
    {"Runtime/BaseClasses/", Layer::Core},
    {"Runtime/Serialize/", Layer::Core},
    {"Runtime/Threads/", Layer::Core},
    {"Runtime/Utilities/", Layer::Core},
    {"Runtime/Math/", Layer::Core},
    {"Runtime/Geometry/", Layer::Core},
    {"Runtime/Graphics/Transform", Layer::Core},
    {"Runtime/Camera/LightAttenuation", Layer::Core},
    {"Runtime/Filters/Mesh/TransformVertices", Layer::Core},
    {"Runtime/Scripting/TextAsset", Layer::Core},
    {"Tools/DataBuilder/SerializedFileWriter", Layer::Core},
    {"Tools/DataBuilder/SerializedFileLayout", Layer::Core},
    {"Tools/DataBuilder/SerializedFileDump", Layer::Core},
    {"Tools/DataBuilder/DataBuilderEngine", Layer::Core},
    // The internal-call generator, a build-time program of its own.
    {"Tools/InternalCallGenerator/", Layer::Core},

    // device
    {"Runtime/GfxDevice/", Layer::Device},
    {"Runtime/Camera/ApplyObjectMatrix", Layer::Device},
    {"Runtime/Shaders/GraphicsCaps", Layer::Device},
    {"Runtime/Shaders/ChannelAssigns", Layer::Device},
    {"Runtime/Shaders/CombinerWords", Layer::Device},
    {"Runtime/Shaders/ShaderKeywords", Layer::Device},
    {"Runtime/Graphics/TextureFormat", Layer::Device},
    {"Runtime/Graphics/TextureDecompression", Layer::Device},
    {"Runtime/Graphics/Image", Layer::Device},
    {"Runtime/Graphics/SurfaceBlitter", Layer::Device},

    // player
    {"Runtime/Misc/", Layer::Player},
    {"Runtime/Input/", Layer::Player},
    {"Runtime/GUI/InputEvent", Layer::Player},
    {"PlatformDependent/iPhonePlayer/", Layer::Player},
    // The host files compiled into the player library; the only host headers
    // code below the top may include.
    {"PlatformDependent/Linux/RunLoop", Layer::Player},
    {"PlatformDependent/Linux/PreferencesStore", Layer::Player},
    {"PlatformDependent/Linux/PlayerDataFiles", Layer::Player},
    {"PlatformDependent/Linux/HostQueries", Layer::Player},
    {"PlatformDependent/Linux/URLConnection", Layer::Player},
    {"PlatformDependent/Linux/URLLauncher", Layer::Player},
    {"PlatformDependent/Linux/MotionManager", Layer::Player},
    // The game-center bridge's stand-in posts through the player layer's
    // queue and reads the player home; the host programs link it.
    {"PlatformDependent/Linux/GameCenterBridge/", Layer::Player},
    {"Tools/DataBuilder/BuiltinResourcesBuilder", Layer::Player},
    {"Tools/DataBuilder/PlayerDataBuilder", Layer::Player},
    {"Tools/DataBuilder/ContainerPacker", Layer::Player},
    {"Tools/DataBuilder/ContainerUnpack", Layer::Player},
    {"Tools/DataBuilder/AssetBundleBuilder", Layer::Player},
    {"Tools/DataBuilder/GameObjectData", Layer::Player},
    {"Tools/DataBuilder/TextAssetData", Layer::Player},
    {"Tools/DataBuilder/PrefabData", Layer::Player},

    // scripting
    {"Runtime/Mono/", Layer::Scripting},
    {"Runtime/Scripting/", Layer::Scripting},
    {"Runtime/Export/", Layer::Scripting},
    {"PlatformDependent/iPhonePlayer/NativeMessageDelivery", Layer::Scripting},
    {"Tools/DataBuilder/MonoManagerData", Layer::Scripting},
    {"Tools/DataBuilder/ScriptData", Layer::Scripting},
    {"Tools/DataBuilder/ScriptFieldSetter", Layer::Scripting},

    // shader language: the front end's files in the shader library's folder
    {"External/prismal/Library/tokens", Layer::ShaderLanguage},
    {"External/prismal/Library/lexer", Layer::ShaderLanguage},
    {"External/prismal/Library/shadererrors", Layer::ShaderLanguage},
    {"External/prismal/Library/parser", Layer::ShaderLanguage},
    {"External/prismal/Library/parsetree", Layer::ShaderLanguage},
    {"External/prismal/Library/shadertags", Layer::ShaderLanguage},
    // The operands' type is the parse tree's; their evaluation against
    // property sheets is defined in properties.cpp.
    {"External/prismal/Library/propertyvalues", Layer::ShaderLanguage},
    // The language's Combine forms (header only, over the device's encoders),
    // which the grammar builds its combiner words with.
    {"Runtime/Shaders/CombinerLanguage", Layer::ShaderLanguage},

    // subsystems
    {"Runtime/Shaders/", Layer::Shaders},
    {"External/prismal/", Layer::Shaders},
    // The texture classes, their sampling settings and the default-texture
    // table are the shaders library's; the rest of the folder renders.
    {"Runtime/Graphics/Texture", Layer::Shaders},
    {"Runtime/Graphics/Texture2D", Layer::Shaders},
    {"Runtime/Graphics/Texture3D", Layer::Shaders},
    {"Runtime/Graphics/Cubemap", Layer::Shaders},
    {"Runtime/Graphics/ProceduralTexture", Layer::Shaders},
    {"Runtime/Graphics/BuiltinTextures", Layer::Shaders},
    {"Runtime/Graphics/TextureSettings", Layer::Shaders},
    {"Runtime/Graphics/DefaultTextures", Layer::Shaders},
    {"Runtime/Graphics/RenderTexture", Layer::Shaders},
    {"Runtime/Graphics/RenderBufferManager", Layer::Shaders},
    {"Runtime/Graphics/CurrentCamera", Layer::Shaders},
    {"Runtime/Graphics/LightmapSettings", Layer::Shaders},
    {"Tools/DataBuilder/TextureData", Layer::Shaders},
    {"Tools/DataBuilder/GameSkinContent", Layer::Shaders},
    {"Tools/DataBuilder/GraphicsData", Layer::Shaders},
    {"Tools/DataBuilder/ShaderData", Layer::Shaders},
    {"Runtime/Graphics/", Layer::Rendering},
    {"Runtime/Camera/", Layer::Rendering},
    {"Runtime/Export/CameraBindings", Layer::Rendering},
    {"Runtime/Export/RenderingBindings", Layer::Rendering},
    {"Tools/DataBuilder/LightData", Layer::Rendering},
    {"Tools/DataBuilder/CameraData", Layer::Rendering},
    {"Tools/DataBuilder/GUIElementData", Layer::Rendering},
    {"Runtime/Filters/", Layer::Meshes},
    // Screen text: a rendering GUI element laid out by the meshes' text layout.
    {"Runtime/Camera/RenderLayers/GUIText", Layer::Meshes},
    {"Tools/DataBuilder/GUITextData", Layer::Meshes},
    {"Tools/DataBuilder/MeshData", Layer::Meshes},
    {"Tools/DataBuilder/ParticleData", Layer::Meshes},
    {"Tools/DataBuilder/RendererData", Layer::Meshes},
    {"Tools/DataBuilder/SkinnedMeshData", Layer::Meshes},
    {"Tools/DataBuilder/BuiltinResourceContent", Layer::Meshes},
    {"Tools/DataBuilder/FontBake", Layer::Core},
    {"Tools/DataBuilder/FontDescriptor", Layer::Core},
    {"Tools/DataBuilder/BlockFont", Layer::Core},
    {"Tools/DataBuilder/TextMeshData", Layer::Meshes},
    {"Runtime/Export/MeshBindings", Layer::Meshes},
    {"Runtime/Export/RendererBindings", Layer::Meshes},
    {"Runtime/Dynamics/", Layer::Physics},
    {"Tools/DataBuilder/PhysicsData", Layer::Physics},
    {"Runtime/Export/PhysicsBindings", Layer::Physics},
    {"Tools/DataBuilder/JointData", Layer::Physics},
    {"Tools/DataBuilder/PhysicMaterialData", Layer::Physics},
    {"Runtime/Animation/", Layer::Animation},
    {"Tools/DataBuilder/AnimationClipData", Layer::Animation},
    {"Tools/DataBuilder/AnimationComponentData", Layer::Animation},
    {"Runtime/Export/AnimationBindings", Layer::Animation},
    {"Runtime/Audio/", Layer::Audio},
    {"Runtime/Export/AudioBindings", Layer::Audio},
    {"Tools/DataBuilder/AudioData", Layer::Audio},
    {"Runtime/GUI/", Layer::Gui},
    {"Runtime/Export/GUIBindings", Layer::Gui},
    {"Runtime/Export/GUIStyleBindings", Layer::Gui},
    // The networking kit, and the stand-in servers built on it alone.
    {"Runtime/Network/Kit/", Layer::NetworkKit},
    {"Tools/velto-netd/", Layer::NetworkKit},
    {"Runtime/Network/", Layer::Network},
    {"Tools/DataBuilder/NetworkData", Layer::Network},

    // engine
    {"Runtime/Engine/", Layer::Engine},
    // The internal calls' generated registration (in the build tree) names the
    // bodies of every library from scripting up.
    {"Runtime/ExportGenerated/", Layer::Engine},
    {"Runtime/Misc/PlayerStartup", Layer::Engine},
    {"PlatformDependent/Linux/HeadlessScreen", Layer::Engine},
    {"Tools/velto-data/", Layer::Engine},
    {"Tools/GameContent/", Layer::Engine},

    // host
    {"PlatformDependent/Linux/", Layer::Host},
    {"Classes/", Layer::Host},
};

// Folders whose files are read.
constexpr std::string_view kScannedRoots[] = {"Runtime", "PlatformDependent", "Classes", "Tools", "External"};
// Folders whose files are placed in layers when included; anything else
// (Tests/, generated files, system headers written with quotes) is ignored.
constexpr std::string_view kClassifiedRoots[] = {"Runtime", "PlatformDependent", "Classes", "Tools", "External"};
// With the scanner and grammar sources, whose includes the generated files copy.
constexpr std::string_view kSourceExtensions[] = {".h", ".cpp", ".c", ".inl", ".l", ".y"};

std::optional<Layer> Classify(std::string_view path, std::span<const LayerRow> rows)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const std::string_view stem =
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) ? path.substr(0, dot) : path;

    std::optional<Layer> folderLayer;
    size_t folderLength = 0;
    for (const LayerRow& row : rows)
    {
        if (row.path.ends_with('/'))
        {
            if (path.starts_with(row.path) && row.path.size() > folderLength)
            {
                folderLayer = row.layer;
                folderLength = row.path.size();
            }
        }
        else if (row.path == stem || row.path == path)
        {
            return row.layer;
        }
    }
    return folderLayer;
}

// The quoted name of an #include line, or nothing. Lines commented out with //
// do not start with '#', so they are not includes.
std::optional<std::string> QuotedInclude(std::string_view line)
{
    auto skipSpace = [&] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    skipSpace();
    if (!line.starts_with('#'))
        return std::nullopt;
    line.remove_prefix(1);
    skipSpace();
    if (!line.starts_with("include"))
        return std::nullopt;
    line.remove_prefix(7);
    skipSpace();
    if (!line.starts_with('"'))
        return std::nullopt;
    line.remove_prefix(1);
    const size_t end = line.find('"');
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(line.substr(0, end));
}

bool UnderAny(const fs::path& relative, std::span<const std::string_view> roots)
{
    if (relative.empty())
        return false;
    const std::string first = relative.begin()->generic_string();
    return std::find(roots.begin(), roots.end(), first) != roots.end();
}

// The included file relative to the source root, looked up the way the
// compiler does: beside the including file first, then from the root.
// Nothing if it lies outside the classified roots.
std::optional<std::string> ResolveInclude(const fs::path& sourceRoot, const std::string& includer,
                                          const std::string& spelled)
{
    fs::path relative = (fs::path(includer).parent_path() / spelled).lexically_normal();
    if (!fs::is_regular_file(sourceRoot / relative))
        relative = fs::path(spelled).lexically_normal();
    if (!UnderAny(relative, kClassifiedRoots))
        return std::nullopt;
    return relative.generic_string();
}

TEST(Layering, IncludeLinesAreReadAsTheCompilerDoes)
{
    EXPECT_EQ(QuotedInclude("#include \"Runtime/Math/Vector3.h\""), "Runtime/Math/Vector3.h");
    EXPECT_EQ(QuotedInclude("  #  include\t\"A/B.h\" // why"), "A/B.h");
    EXPECT_EQ(QuotedInclude("// #include \"A/B.h\""), std::nullopt);
    EXPECT_EQ(QuotedInclude("//     #include \"A/B.h\""), std::nullopt);
    EXPECT_EQ(QuotedInclude("#include <vector>"), std::nullopt);
    EXPECT_EQ(QuotedInclude("#include_next \"A/B.h\""), std::nullopt);
    EXPECT_EQ(QuotedInclude("#define X \"A/B.h\""), std::nullopt);
}

TEST(Layering, MostSpecificRowWins)
{
    constexpr LayerRow rows[] = {
        {"Top/", Layer::Core},
        {"Top/Deep/", Layer::Rendering},
        {"Top/Deep/Special", Layer::Host},
        {"Top/Named", Layer::Audio},
    };
    EXPECT_EQ(Classify("Top/Plain.cpp", rows), Layer::Core);
    EXPECT_EQ(Classify("Top/Deep/Plain.h", rows), Layer::Rendering);
    EXPECT_EQ(Classify("Top/Deep/Further/Plain.inl", rows), Layer::Rendering);
    EXPECT_EQ(Classify("Top/Deep/Special.h", rows), Layer::Host);
    EXPECT_EQ(Classify("Top/Deep/Special.cpp", rows), Layer::Host);
    // A file row names one file, not others sharing its prefix.
    EXPECT_EQ(Classify("Top/Deep/SpecialCase.h", rows), Layer::Rendering);
    EXPECT_EQ(Classify("Top/Named.h", rows), Layer::Audio);
    // A folder row needs the whole folder name.
    EXPECT_EQ(Classify("TopMost/Plain.h", rows), std::nullopt);
    EXPECT_EQ(Classify("Elsewhere/Plain.h", rows), std::nullopt);

    // The real table splits folders the same way.
    EXPECT_EQ(Classify("Runtime/Misc/PlayerStartup.cpp", kLayers), Layer::Engine);
    EXPECT_EQ(Classify("Runtime/Misc/Player.cpp", kLayers), Layer::Player);
    EXPECT_EQ(Classify("PlatformDependent/Linux/RunLoop.h", kLayers), Layer::Player);
    EXPECT_EQ(Classify("PlatformDependent/Linux/SdlWindow.h", kLayers), Layer::Host);
    EXPECT_EQ(Classify("Runtime/Graphics/Transform.h", kLayers), Layer::Core);
    EXPECT_EQ(Classify("Runtime/Graphics/Texture.h", kLayers), Layer::Shaders);
    EXPECT_EQ(Classify("Runtime/Graphics/RenderTexture.h", kLayers), Layer::Shaders);
    EXPECT_EQ(Classify("Runtime/Graphics/GraphicsHelper.h", kLayers), Layer::Rendering);
    EXPECT_EQ(Classify("External/prismal/Library/lexer.l", kLayers), Layer::ShaderLanguage);
    EXPECT_EQ(Classify("External/prismal/Library/texenv.h", kLayers), Layer::Shaders);
    EXPECT_EQ(Classify("External/prismal/Library/parser.y", kLayers), Layer::ShaderLanguage);
    EXPECT_EQ(Classify("Runtime/Shaders/CombinerLanguage.h", kLayers), Layer::ShaderLanguage);
}

TEST(Layering, TheShaderLanguageSitsOnTheDeviceAlone)
{
    EXPECT_TRUE(MayInclude(Layer::ShaderLanguage, Layer::Device));
    EXPECT_FALSE(MayInclude(Layer::ShaderLanguage, Layer::Player));
    EXPECT_FALSE(MayInclude(Layer::ShaderLanguage, Layer::Scripting));
    EXPECT_TRUE(MayInclude(Layer::Shaders, Layer::ShaderLanguage));
    EXPECT_FALSE(MayInclude(Layer::Scripting, Layer::ShaderLanguage));
}

TEST(Layering, TheNetworkingKitSitsOnTheCoreAlone)
{
    EXPECT_TRUE(MayInclude(Layer::NetworkKit, Layer::Core));
    EXPECT_TRUE(MayInclude(Layer::NetworkKit, Layer::NetworkKit));
    EXPECT_FALSE(MayInclude(Layer::NetworkKit, Layer::Device));
    EXPECT_FALSE(MayInclude(Layer::NetworkKit, Layer::Player));
    EXPECT_FALSE(MayInclude(Layer::NetworkKit, Layer::Gui));
    EXPECT_FALSE(MayInclude(Layer::NetworkKit, Layer::Network));
    EXPECT_TRUE(MayInclude(Layer::Network, Layer::NetworkKit));
    EXPECT_TRUE(MayInclude(Layer::Engine, Layer::NetworkKit));
    EXPECT_TRUE(MayInclude(Layer::Host, Layer::NetworkKit));
    EXPECT_FALSE(MayInclude(Layer::Gui, Layer::NetworkKit));
    EXPECT_FALSE(MayInclude(Layer::Scripting, Layer::NetworkKit));
    EXPECT_EQ(Classify("Runtime/Network/Kit/BitStream.h", kLayers), Layer::NetworkKit);
    EXPECT_EQ(Classify("Runtime/Network/NetworkRegistration.h", kLayers), Layer::Network);
}

TEST(Layering, IncludesGoOnlyDownTheTable)
{
    std::set<std::string_view> rowPaths;
    for (const LayerRow& row : kLayers)
        EXPECT_TRUE(rowPaths.insert(row.path).second) << "row listed twice: " << row.path;

    const fs::path sourceRoot = VELTO_SOURCE_DIR;
    std::vector<std::string> files;
    for (std::string_view root : kScannedRoots)
    {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sourceRoot / root))
        {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && std::find(std::begin(kSourceExtensions), std::end(kSourceExtensions),
                                                     extension) != std::end(kSourceExtensions))
                files.push_back(entry.path().lexically_relative(sourceRoot).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    // Guards against a wrong source root passing by reading nothing.
    ASSERT_GT(files.size(), 100u);

    std::vector<std::string> problems;
    for (const std::string& file : files)
    {
        const std::optional<Layer> from = Classify(file, kLayers);
        if (!from)
            problems.push_back(file + ": in no layer");

        std::ifstream stream(sourceRoot / file);
        std::string line;
        for (int lineNumber = 1; std::getline(stream, line); ++lineNumber)
        {
            const std::optional<std::string> spelled = QuotedInclude(line);
            if (!spelled)
                continue;
            const std::optional<std::string> target = ResolveInclude(sourceRoot, file, *spelled);
            if (!target)
                continue;
            const std::string where = file + ":" + std::to_string(lineNumber) + ": ";
            const std::optional<Layer> to = Classify(*target, kLayers);
            if (!to)
                problems.push_back(where + "includes " + *target + ", which is in no layer");
            else if (from && !MayInclude(*from, *to))
                problems.push_back(where + LayerName(*from) + " includes " + LayerName(*to) + ": " + *target);
        }
    }

    std::ostringstream report;
    for (const std::string& problem : problems)
        report << problem << '\n';
    EXPECT_TRUE(problems.empty()) << problems.size() << " layering problems:\n" << report.str();
}

} // namespace
