#pragma once
// What went into the build: the scenes in level-index order, a few build
// flags and the version of the engine that wrote the data. Read from
// "mainData" into manager slot 11. Level loading turns a level index or a
// scene name into the file that holds the scene through it.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>
#include <string>
#include <vector>

class BuildSettings : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(BuildSettings, GlobalGameManager)
    VELTO_DECLARE_TRANSFER(BuildSettings)
public:
    BuildSettings(BaseAllocator* allocator, int32_t mode);

    // Rebuilds the level file names and the numeric version.
    void AfterLoad(int32_t mode) override;

    // The serialized file of a level; empty when the index is out of range.
    std::string GetLevelFileName(int32_t index) const;
    // The scene name: the path without folders and extension; empty when out of range.
    std::string GetLevelName(int32_t index) const;
    // The first level whose scene name equals the name ignoring ASCII case; -1 when none.
    int32_t GetLevelIndexByName(const std::string& name) const;
    int32_t GetLevelCount() const { return static_cast<int32_t>(m_Levels.size()); }
    bool IsValidLevelIndex(int32_t index) const { return index >= 0 && index < GetLevelCount(); }

    int32_t GetIntVersion() const { return m_IntVersion; }
    const std::string& GetVersion() const { return m_Version; }
    bool GetEnableDynamicBatching() const { return m_EnableDynamicBatching; }
    bool GetHasRenderTexture() const { return m_HasRenderTexture; }
    bool GetHasShadows() const { return m_HasShadows; }
    bool GetIsDebugBuild() const { return m_IsDebugBuild; }

    // For the data builder and tests: the scenes' path names and the version.
    void SetLevels(const std::vector<std::string>& levels) { m_Levels = levels; }
    const std::vector<std::string>& GetLevels() const { return m_Levels; }
    void SetVersion(const std::string& version) { m_Version = version; }
    // For benchmarks and tests that compare drawing with and without the
    // engine's dynamic batching.
    void SetEnableDynamicBatching(bool enable) { m_EnableDynamicBatching = enable; }

private:
    void RebuildDerivedFields();

    std::vector<std::string> m_Levels;
    std::vector<std::string> m_LevelFileNames;
    bool m_HasRenderTexture = true;
    bool m_EnableDynamicBatching = true;
    bool m_HasShadows = true;
    bool m_IsDebugBuild = true;
    int32_t m_IntVersion = 0;
    std::string m_Version;
};

// The manager in slot 11; GetBuildSettings asserts that it exists.
BuildSettings& GetBuildSettings();
BuildSettings* GetBuildSettingsOrNull();

// An engine version text ("3.4.2f2") as a number that compares like the
// version when read as unsigned; 0 for the empty text.
int32_t GetNumericVersion(const std::string& version);

// The file of level `index`: "mainData" for 0, "level%d" with index - 1 after
// it; empty for a negative index.
std::string GetLevelPathForIndex(int32_t index);
// The shared assets of level `index`: "sharedassets%d.assets" with the index.
std::string GetSharedAssetsPathForIndex(int32_t index);
