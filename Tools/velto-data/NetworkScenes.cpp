// The networking scenes of player-folder.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/MonoScript.h"
#include "Tools/DataBuilder/NetworkData.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/velto-data/TestScenes.h"

#ifdef VELTO_DATA_WITH_SCRIPTING
// net-views: three game objects with network views (scene IDs 1 and 2
// stored, the third unassigned; the second unsynchronised) and a root
// "NetLog" whose NetMessageLog script logs every network message.
void BuildNetViews(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                   const SceneScripts& scripts)
{
    MonoScript* logScript = FindSceneScript(scripts, "NetMessageLog");
    if (!logScript)
        return;
    (void)sharedAssets.AddObject(*logScript);
    const Quaternionf upright(0, 0, 0, 1);
    const Vector3f one(1, 1, 1);
    if (Velto::GameObject* log = AddGameObjectWith(level, made, "NetLog", Vector3f(0, 0, 0), upright, one, {}))
        WriteLateComponents(level, made, {AddScriptComponent(*log, *logScript)});
    struct ViewObject
    {
        const char* name;
        NetworkViewID id;
        int32_t synchronization;
    };
    for (const ViewObject& object :
         {ViewObject{"Viewed A", NetworkViewID::Scene(1), 1}, ViewObject{"Viewed B", NetworkViewID::Scene(2), 0},
          ViewObject{"Viewed C", NetworkViewID::Unassigned(), 2}})
    {
        Velto::GameObject* gameObject =
            AddGameObjectWith(level, made, object.name, Vector3f(0, 0, 0), upright, one, {});
        if (!gameObject)
            continue;
        NetworkViewDescription view;
        view.stateSynchronization = object.synchronization;
        view.viewID = object.id;
        std::string error;
        if (!AddNetworkView(level, *gameObject, view, made, &error))
            FailScene(error);
    }
}
#endif
