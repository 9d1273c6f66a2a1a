// The test-only internal calls of VeltoTesting.TextAssetTestCalls
// (Tests/Managed/Support/TextAssetTestCalls.cs): text assets made from a
// string, as script-folder's --text-resource makes one from a file, so tests
// keep small fixtures (font descriptors, say) in their sources. Registered
// with the runner's other test calls, from the runtime's start hook.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Tests/Managed/ManagedTestRunner.h"

namespace
{
// A new text asset named `name` holding the text unchanged.
MonoObject* NewTextAsset(MonoString* name, MonoString* text)
{
    auto* asset = static_cast<TextAsset*>(Object::CreateByClassID(CLASS_TextAsset, 0, nullptr, kCreateObjectDefault));
    if (!asset)
        return nullptr;
    asset->ResetToDefaults();
    asset->SetName(ScriptingStringToStdString(name).c_str());
    asset->SetScriptText(ScriptingStringToStdString(text));
    return ObjectToScriptingObject(asset);
}
} // namespace

void RegisterTextAssetTestCalls()
{
    mono_add_internal_call("VeltoTesting.TextAssetTestCalls::NewTextAsset",
                           reinterpret_cast<const void*>(&NewTextAsset));
}
