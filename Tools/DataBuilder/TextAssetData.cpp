/*
 * Creates the asset through the class registry, resets it to defaults before the name and bytes go
 * in, and returns null if creation fails.
 */
#include "Tools/DataBuilder/TextAssetData.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Scripting/TextAsset.h"

TextAsset* MakeTextAsset(const std::string& name, const std::string& bytes)
{
    auto* asset = static_cast<TextAsset*>(Object::CreateByClassID(CLASS_TextAsset, 0, nullptr, 0));
    if (!asset)
        return nullptr;
    asset->ResetToDefaults();
    asset->SetName(name.c_str());
    asset->SetScriptText(bytes);
    return asset;
}
