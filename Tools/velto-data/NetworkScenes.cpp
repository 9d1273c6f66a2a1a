// The networking scenes of player-folder.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Tools/DataBuilder/NetworkData.h"
#include "Tools/DataBuilder/PrefabData.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/velto-data/TestScenes.h"

#ifdef VELTO_DATA_WITH_SCRIPTING
namespace
{
// A prefab game object's network view, observing nothing it would send.
NetworkView* MakePrefabNetworkView(BuiltObjects& made)
{
    auto* view = static_cast<NetworkView*>(Object::CreateByClassID(CLASS_NetworkView, 0, nullptr, 0));
    if (!view)
        return nullptr;
    made.push_back(view);
    view->SetStateSynchronization(0);
    view->SetStoredViewID(NetworkViewID::Unassigned());
    return view;
}

// "NetPrefab" (a view and an InstantiateProbe) with one child
// "NetPrefabChild" (the same), listed in the network manager under the
// asset GUID 1 2 3 4.
void AddNetworkPrefab(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                      MonoScript& probe)
{
    NetworkView* rootView = MakePrefabNetworkView(made);
    NetworkView* childView = MakePrefabNetworkView(made);
    if (!rootView || !childView)
        return FailScene("Cannot make the prefab's network views");
    Transform* root = MakePrefabGameObject(made, "NetPrefab", GameObjectPlacement(), {rootView});
    GameObjectPlacement below;
    below.localPosition = Vector3f(0, 1, 0);
    below.parent = root;
    Transform* child = root ? MakePrefabGameObject(made, "NetPrefabChild", below, {childView}) : nullptr;
    if (!child)
        return FailScene("Cannot make the network prefab");
    rootView->SetObserved(PPtr<Velto::Component>(root));
    childView->SetObserved(PPtr<Velto::Component>(child));
    for (Transform* transform : {root, child})
        if (MonoBehaviour* behaviour = AddScriptComponent(*transform->GetGameObject(), probe))
            made.push_back(behaviour);
    if (!WritePrefab(sharedAssets, *root))
        return FailScene("Cannot write the network prefab");
    // Scene 0 is mainData: its network manager is written after the scene is built.
    for (const auto& entry : level.GetObjects())
    {
        if (!Object::IsDerivedFrom(entry.second, CLASS_NetworkManager))
            continue;
        NetworkManagerSettings settings;
        GUID guid;
        guid.data[0] = 1;
        guid.data[1] = 2;
        guid.data[2] = 3;
        guid.data[3] = 4;
        settings.assetToPrefab.emplace_back(guid, PPtr<Velto::GameObject>(root->GetGameObject()));
        ConfigureNetworkManager(*entry.second, settings);
    }
}
} // namespace

// net-views: three game objects with network views (scene IDs 1 and 2
// stored, the third unassigned; the second unsynchronised), a root "NetLog"
// whose NetMessageLog script logs every network message, "RPC Target" (a
// view of scene ID 3 with the RPCReceiver and RPCFallback scripts, in that
// order) and the network prefab above.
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

    MonoScript* receiver = FindSceneScript(scripts, "RPCReceiver");
    MonoScript* fallback = FindSceneScript(scripts, "RPCFallback");
    MonoScript* probe = FindSceneScript(scripts, "InstantiateProbe");
    if (!receiver || !fallback || !probe)
        return;
    for (MonoScript* script : {receiver, fallback, probe})
        (void)sharedAssets.AddObject(*script);
    if (Velto::GameObject* target = AddGameObjectWith(level, made, "RPC Target", Vector3f(0, 0, 0), upright, one, {}))
    {
        NetworkViewDescription view;
        view.stateSynchronization = 0;
        view.viewID = NetworkViewID::Scene(3);
        std::string error;
        if (!AddNetworkView(level, *target, view, made, &error))
            FailScene(error);
        WriteLateComponents(level, made,
                            {AddScriptComponent(*target, *receiver), AddScriptComponent(*target, *fallback)});
    }
    AddNetworkPrefab(level, sharedAssets, made, *probe);
}
#endif
