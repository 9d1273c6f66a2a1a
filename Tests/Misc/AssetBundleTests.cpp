// Extracting asset bundles from builder-made containers fed through real web
// streams: where the bundle object is looked for, the first file's name, files
// already open, files that fail to open (and are closed again), extracting
// twice, script compatibility and the level-switching hooks.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Misc/VeltoWebStream.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tools/DataBuilder/AssetBundleBuilder.h"
#include "Tools/DataBuilder/SerializedFileLayout.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const char* kNotValid = "The velto3d file is not a valid asset bundle.";

// Filled by the hooks that SetUp installs. Those lambdas capture nothing, so what they record has
// to live outside the fixture, and SetUp clears it to keep tests apart.
std::vector<int32_t> gMarked;
std::vector<std::pair<int32_t, bool>> gUnloaded;
// Keyed as assembly:namespace.class. The dot stays when the namespace is empty, so Bike without a
// namespace is "Assembly-CSharp:.Bike".
std::map<std::string, uint32_t> gLoadedScripts;

// Gives each test a fresh persistent manager, recording hooks and helpers that build containers in
// memory. Streams made through Stream() belong to the fixture until TearDown.
class AssetBundleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterPlayerClasses);
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
        gMarked.clear();
        gUnloaded.clear();
        gLoadedScripts.clear();
        SetDontDestroyOnLoadMarker([](Object& object) { gMarked.push_back(object.GetInstanceID()); });
        SetAssetBundleUnloader(
            [](AssetBundle& bundle, bool all) { gUnloaded.emplace_back(bundle.GetInstanceID(), all); });
        // Returns false for a script that is not in the map and leaves hash alone, which is how a
        // test says that a script is not loaded.
        SetLoadedScriptHashLookup([](const AssetBundleScriptInfo& script, uint32_t& hash) {
            auto found = gLoadedScripts.find(script.assemblyName + ":" + script.nameSpace + "." + script.className);
            if (found == gLoadedScripts.end())
                return false;
            hash = found->second;
            return true;
        });
    }
    void TearDown() override
    {
        SetDontDestroyOnLoadMarker(nullptr);
        SetAssetBundleUnloader(nullptr);
        SetLoadedScriptHashLookup(nullptr);
        // Objects go first, while the streams that bundles point to and the manager that loaded
        // them still exist. Only then are the fixture's stream references dropped and the manager
        // destroyed.
        DestroyAllLiveObjects();
        for (VeltoWebStream* stream : m_Streams)
            stream->Release();
        m_Persistent.reset();
    }

    // A finished stream over the container; released at the end of the test.
    VeltoWebStream* Stream(const std::vector<uint8_t>& container)
    {
        VeltoWebStream* stream = new VeltoWebStream();
        stream->Retain();
        // The whole container arrives in one call marked as the last one. The wait after it
        // matters because extraction expects a stream that has finished unpacking.
        stream->FeedDownloadData(container.data(), container.size(), true);
        stream->WaitForDecompressionAndUpdate();
        EXPECT_TRUE(stream->IsReady());
        m_Streams.push_back(stream);
        return stream;
    }

    // Uses EXPECT_TRUE because the fatal ASSERT macros cannot be used in a function that returns a
    // value. After a failed pack the test goes on with whatever the container holds.
    static std::vector<uint8_t> Packed(const AssetBundleBuild& build)
    {
        std::vector<uint8_t> container;
        std::string error;
        EXPECT_TRUE(PackAssetBundle(build, ContainerOptions(), container, &error)) << error;
        return container;
    }

    static std::vector<uint8_t> Packed(const std::vector<ContainerFile>& files)
    {
        std::vector<uint8_t> container;
        std::string error;
        EXPECT_TRUE(PackContainer(files, {}, ContainerOptions(), container, &error)) << error;
        return container;
    }

    // A bundle of two assets (a material-like one referencing a texture-like one).
    static std::vector<uint8_t> TwoAssetBundle(const std::string& fileName, int32_t value,
                                               std::vector<ContainerFile> extraFiles = {})
    {
        // The texture stores value + 1, so a bundle built with 10 holds 10 and 11 and a test can
        // tell which asset it has loaded.
        RecordingAsset* texture = CreateRuntime<RecordingAsset>(value + 1);
        RecordingAsset* material = CreateRuntime<RecordingAsset>(value);
        material->m_Strong = texture;
        AssetBundleBuild build;
        build.fileName = fileName;
        build.objects = {material, texture};
        build.assets = {{"material", material}, {"texture", texture}};
        build.mainAsset = material;
        build.extraFiles = std::move(extraFiles);
        std::vector<uint8_t> container = Packed(build);
        // The originals are destroyed once packed, so an asset a test finds later was read from
        // the container and is not the object that went in.
        Object::Destroy(material);
        Object::Destroy(texture);
        return container;
    }

    // A serialized file the player refuses: built for another target.
    static std::vector<uint8_t> OtherTargetFile(const std::string& pathName)
    {
        // Writes an ordinary one-object file and changes only the target platform in its layout
        // before composing the bytes, so the target is the one thing that sets it apart from a
        // loadable file.
        RecordingAsset* asset = CreateRuntime<RecordingAsset>(1);
        SerializedFileWriter writer(pathName);
        writer.AddObject(*asset, 1);
        SerializedFileLayout layout = writer.BuildLayout();
        layout.targetPlatform = 5;
        Object::Destroy(asset);
        return ComposeSerializedFile(layout);
    }

    std::unique_ptr<PersistentManager> m_Persistent;
    // Each entry stands for one reference held by the fixture. A test that releases a stream early
    // must also remove it from here, or TearDown would release it a second time.
    std::vector<VeltoWebStream*> m_Streams;
};
} // namespace

TEST_F(AssetBundleTest, ABundleLoadsFromItsStreamKeepsItAndIsExtractedOnce)
{
    VeltoWebStream* stream = Stream(TwoAssetBundle("CustomAssetBundle-abc", 10));
    LogCapture log;
    AssetBundle* bundle = ExtractAssetBundle(stream, "http://host/one.velto3d");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_TRUE(bundle->IsPersistent()) << "the file's own bundle object";
    EXPECT_EQ(bundle->GetObjectFlags() & 4, 4);
    EXPECT_EQ(bundle->GetWebStream(), stream);
    EXPECT_EQ(stream->GetAssetBundleInstanceID(), bundle->GetInstanceID());
    // Exactly one object is marked to survive a level switch: the bundle itself, not the assets in
    // it.
    EXPECT_EQ(gMarked, std::vector<int32_t>{bundle->GetInstanceID()});

    // Contents: preload ranges cover each asset and what it references.
    ASSERT_EQ(bundle->m_Container.size(), 2u);
    const AssetInfo& material = bundle->m_Container.find("material")->second;
    const AssetInfo& texture = bundle->m_Container.find("texture")->second;
    // The material refers to the texture, so its range holds 2 objects; the texture refers to
    // nothing and has only itself.
    EXPECT_EQ(material.preloadSize, 2);
    EXPECT_EQ(texture.preloadSize, 1);
    EXPECT_EQ(bundle->m_MainAsset.asset, material.asset);
    RecordingAsset* loaded = PPtr<RecordingAsset>(material.asset.GetInstanceID()).Get();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_Value, 10);
    EXPECT_EQ(PPtr<RecordingAsset>(loaded->m_Strong.GetInstanceID()).Get()->m_Value, 11);

    // The stream is held by the bundle: the test's own reference can go.
    stream->Retain();
    // The stream already carries the bundle's instance ID, so a second extraction hands back the
    // same object, even under another URL, and logs nothing.
    EXPECT_EQ(ExtractAssetBundle(stream, "again"), bundle);
    stream->Release();
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(AssetBundleTest, TheBundleObjectIsLookedForAtPathIdentifierOneThenTwoElseAnEmptyOneIsMade)
{
    // At path identifier 2, behind another object.
    {
        RecordingAsset* first = CreateRuntime<RecordingAsset>(1);
        // The bundle object is stored at identifier 2 while a plain asset takes identifier 1, so
        // the lookup has to pass over an object of the wrong class before it finds the bundle.
        AssetBundle* stored = static_cast<AssetBundle*>(Object::CreateByClassID(CLASS_AssetBundle, 0, nullptr, 0));
        stored->m_MainAsset.asset = first;
        SerializedFileWriter writer("CustomAssetBundle-two");
        writer.AddObject(*first, 1);
        writer.AddObject(*stored, 2);
        std::vector<uint8_t> container = Packed({{"CustomAssetBundle-two", writer.WriteToMemory()}});
        Object::Destroy(first);
        Object::Destroy(stored);
        AssetBundle* bundle = ExtractAssetBundle(Stream(container), "two");
        ASSERT_NE(bundle, nullptr);
        // Matching the ID of object 2 in the file shows that the stored bundle was loaded and not
        // replaced by a newly made one.
        EXPECT_EQ(bundle->GetInstanceID(), m_Persistent->GetInstanceIDForFileObject("CustomAssetBundle-two", 2));
        EXPECT_EQ(PPtr<RecordingAsset>(bundle->m_MainAsset.asset.GetInstanceID()).Get()->m_Value, 1);
    }
    // A streamed scene has none: it gets a new, empty bundle holding the stream.
    {
        AssetBundleBuild build;
        build.fileName = "BuildPlayer-Level";
        // Leaves the bundle object out of the file, so neither identifier yields one and
        // extraction has to create it.
        build.withBundleObject = false;
        RecordingAsset* asset = CreateRuntime<RecordingAsset>(3);
        build.objects = {asset};
        VeltoWebStream* stream = Stream(Packed(build));
        Object::Destroy(asset);
        AssetBundle* bundle = ExtractAssetBundle(stream, "scene");
        ASSERT_NE(bundle, nullptr);
        EXPECT_FALSE(bundle->IsPersistent());
        // The negative ID, together with IsPersistent being false, marks an object created at run
        // time instead of one read from a file.
        EXPECT_LT(bundle->GetInstanceID(), 0);
        EXPECT_TRUE(bundle->m_Container.empty());
        EXPECT_EQ(bundle->GetObjectFlags() & 4, 4);
        EXPECT_EQ(bundle->GetWebStream(), stream);
        EXPECT_EQ(stream->GetAssetBundleInstanceID(), bundle->GetInstanceID());
    }
}

TEST_F(AssetBundleTest, StreamsThatAreNoBundleAreRefusedWithOneError)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> container;
        const char* message;
    };
    std::vector<Case> cases;
    // Both containers are built like a loadable bundle and differ only in the file name, so the
    // name alone causes the refusal.
    cases.push_back({"first file named otherwise", TwoAssetBundle("sharedassets0.assets", 1), kNotValid});
    cases.push_back({"prefix in the wrong case", TwoAssetBundle("custombundle", 1), kNotValid});
    for (const Case& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(ExtractAssetBundle(Stream(c.container), "x"), nullptr) << c.what;
        EXPECT_EQ(log.Count(c.message), 1) << c.what;
        // Together with the count above, this shows that the expected message is the only thing
        // logged.
        EXPECT_EQ(log.Size(), 1u) << c.what;
        EXPECT_FALSE(m_Persistent->HasOpenStream("sharedassets0.assets")) << c.what;
    }
    LogCapture log;
    // A null stream is refused too, but with a different message from that of a wrongly named
    // file.
    EXPECT_EQ(ExtractAssetBundle(nullptr, "none"), nullptr);
    EXPECT_EQ(log.Count("Failed to load asset bundle"), 1);
}

TEST_F(AssetBundleTest, ABundleWithAFileNameAlreadyOpenIsRefusedBeforeAnyOfItsFilesOpens)
{
    ASSERT_NE(ExtractAssetBundle(Stream(TwoAssetBundle("CustomAssetBundle-a", 1)), "first"), nullptr);
    LogCapture log;
    // The second bundle's own file name is new; the clash comes from an extra file named like the
    // one already open. Its 64 zero bytes are never meant to be parsed, since the name check comes
    // first.
    std::vector<uint8_t> second =
        TwoAssetBundle("CustomAssetBundle-b", 5, {{"CustomAssetBundle-a", std::vector<uint8_t>(64, 0)}});
    EXPECT_EQ(ExtractAssetBundle(Stream(second), "second"), nullptr);
    EXPECT_EQ(log.Count("The asset bundle 'second' can't be loaded because another asset bundle with the same files "
                        "are already loaded"),
              1);
    EXPECT_FALSE(m_Persistent->HasOpenStream("CustomAssetBundle-b"));
}

TEST_F(AssetBundleTest, AFailedOpeningClosesItsFilesSoACorrectedBundleLoadsAfterTheStreamIsGone)
{
    // Only extra.assets is built for another target. The bundle's own file is fine, so the check
    // below that both are closed also covers a file that could have been opened.
    VeltoWebStream* broken =
        Stream(TwoAssetBundle("CustomAssetBundle-fix", 1, {{"extra.assets", OtherTargetFile("extra.assets")}}));
    {
        LogCapture log;
        EXPECT_EQ(ExtractAssetBundle(broken, "fix"), nullptr);
        EXPECT_EQ(log.Count("The asset bundle 'fix' can't be loaded because it was not built with the right version "
                            "or build target."),
                  1);
    }
    EXPECT_FALSE(m_Persistent->HasOpenStream("CustomAssetBundle-fix"));
    EXPECT_FALSE(m_Persistent->HasOpenStream("extra.assets"));
    // The failed stream's blocks are freed; nothing may read them any more.
    m_Streams.erase(std::find(m_Streams.begin(), m_Streams.end(), broken));
    // Drops the reference taken in Stream(). The entry was removed from m_Streams just before, so
    // TearDown does not release the stream again.
    broken->Release();

    RecordingAsset* extra = CreateRuntime<RecordingAsset>(42);
    SerializedFileWriter writer("extra.assets");
    writer.AddObject(*extra, 1);
    std::vector<uint8_t> extraBytes = writer.WriteToMemory();
    Object::Destroy(extra);
    LogCapture log;
    AssetBundle* bundle =
        ExtractAssetBundle(Stream(TwoAssetBundle("CustomAssetBundle-fix", 20, {{"extra.assets", extraBytes}})), "fix");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(log.Size(), 0u);
    // The broken bundle held 1 and this one holds 20, so a value left over from the first attempt
    // would be noticed.
    EXPECT_EQ(PPtr<RecordingAsset>(bundle->m_MainAsset.asset.GetInstanceID()).Get()->m_Value, 20);
    EXPECT_EQ(PPtr<RecordingAsset>(m_Persistent->GetInstanceIDForFileObject("extra.assets", 1)).Get()->m_Value, 42);
}

TEST_F(AssetBundleTest, ScriptsWhoseLoadedHashDiffersRefuseTheBundleScriptsNotLoadedDoNot)
{
    // Builds a one-asset bundle with the given script list. Each entry reads class, namespace,
    // assembly, hash.
    auto bundleWith = [&](const std::string& fileName, std::vector<AssetBundleScriptInfo> scripts) {
        RecordingAsset* asset = CreateRuntime<RecordingAsset>(1);
        AssetBundleBuild build;
        build.fileName = fileName;
        build.objects = {asset};
        build.scriptCompatibility = std::move(scripts);
        std::vector<uint8_t> container = Packed(build);
        Object::Destroy(asset);
        return container;
    };
    gLoadedScripts["Assembly-CSharp:.Bike"] = 0x1234;
    gLoadedScripts["Assembly-CSharp:Game.Rider"] = 0xabcd;

    {
        LogCapture log;
        // Bike has the loaded hash 0x1234. NotLoaded has no entry in gLoadedScripts, so there is
        // nothing to compare its hash 7 with and it does not block the bundle.
        AssetBundle* accepted =
            ExtractAssetBundle(Stream(bundleWith("CustomAssetBundle-ok", {{"Bike", "", "Assembly-CSharp", 0x1234},
                                                                          {"NotLoaded", "", "Assembly-CSharp", 7}})),
                               "ok");
        ASSERT_NE(accepted, nullptr);
        EXPECT_EQ(accepted->m_ScriptCompatibility.size(), 2u);
        EXPECT_EQ(accepted->m_ScriptCompatibility[1].hash, 7u);
        EXPECT_EQ(log.Size(), 0u);
    }

    LogCapture log;
    VeltoWebStream* stream = Stream(bundleWith(
        "CustomAssetBundle-bad", {{"Bike", "", "Assembly-CSharp", 0x1}, {"Rider", "Game", "Assembly-CSharp", 0x2}}));
    EXPECT_EQ(ExtractAssetBundle(stream, "bad"), nullptr);
    // Both mismatches are reported, not just the first. Hashes are padded to eight hex digits, and
    // an empty namespace prints no leading dot, unlike in the lookup key.
    EXPECT_EQ(log.Count("Properties hash for script Bike does not match. Supported: 00001234, loading: 00000001\n"), 1);
    EXPECT_EQ(
        log.Count("Properties hash for script Game.Rider does not match. Supported: 0000abcd, loading: 00000002\n"), 1);
    EXPECT_EQ(log.Count("The asset bundle 'bad' couldn't be loaded because it references scripts that are not "
                        "compatible with the currently loaded ones. Rebuild the AssetBundle to fix this error."),
              1);
    // The script list is stored in the bundle object, so that object has been loaded by the time
    // the refusal happens. The hook must therefore see it unloaded once, with true for the flag
    // that covers its contents.
    const int32_t bundleID = m_Persistent->GetInstanceIDForFileObject("CustomAssetBundle-bad", 1);
    EXPECT_EQ(gUnloaded, (std::vector<std::pair<int32_t, bool>>{{bundleID, true}}));
    // An ID of 0 means the stream is tied to no bundle, so the refused one cannot be handed out by
    // a later extraction.
    EXPECT_EQ(stream->GetAssetBundleInstanceID(), 0);
}
