#pragma once
// Builds asset bundles: a serialized file whose first object (path identifier
// 1) is the AssetBundle naming the contents, followed by the objects of the
// bundle, packed as the first file of a web-stream container, optionally
// followed by further files.
//
//     AssetBundleBuild build;
//     build.objects = {material, texture};          // path identifiers 2, 3
//     build.assets = {{"mat", material}};
//     build.mainAsset = material;
//     std::vector<uint8_t> container;
//     PackAssetBundle(build, ContainerOptions(), container, error);
//
// Each named asset's preload range lists the asset and every object of the
// bundle it references (directly or through others), in path identifier order.
// The engine classes must be registered (InitializeDataBuilderEngine).

#include "Runtime/Misc/AssetBundle.h"
#include "Tools/DataBuilder/ContainerPacker.h"

#include <string>
#include <vector>

class Object;

struct AssetBundleBuild
{
    struct Asset
    {
        std::string name;
        Object* asset = nullptr;
    };

    // The first file's name: "CustomAssetBundle..." for asset bundles,
    // "BuildPlayer-..." for streamed scenes.
    std::string fileName = "CustomAssetBundle-1";
    // False leaves the AssetBundle object out (objects then start at path
    // identifier 1).
    bool withBundleObject = true;
    // Everything the bundle's file holds besides the bundle object, in path
    // identifier order. References to objects outside it are written as null.
    std::vector<Object*> objects;
    std::vector<Asset> assets;
    Object* mainAsset = nullptr;
    std::vector<AssetBundleScriptInfo> scriptCompatibility;
    // Further files of the container, after the bundle's file.
    std::vector<ContainerFile> extraFiles;
};

// The bundle's serialized file. False with a message in `error` on bad input.
[[nodiscard]] bool BuildAssetBundleFile(const AssetBundleBuild& build, std::vector<uint8_t>& bytes, std::string* error);
// The whole container (one level).
[[nodiscard]] bool PackAssetBundle(const AssetBundleBuild& build, const ContainerOptions& options,
                                   std::vector<uint8_t>& container, std::string* error);
