/*
 * Defines the engine's built-in messages as global objects, each tying a name to delivery options
 * and, where the message carries data, a parameter type. The options select scripts, scripts that
 * are not disabled, native receivers only, or the observers kept by NotificationManager. A
 * definition alone does not settle the number used for sending: InitializeEngineMessages has the
 * message handler assign the IDs at start-up, while the notification at the end gets its ID from
 * NotificationManager's constructor.
 */
#include "Runtime/BaseClasses/MessageIdentifiers.h"

#include "Runtime/BaseClasses/MessageHandler.h"

namespace
{
// These three combinations serve every message below except kOnDestroyedComponent, which passes
// its option directly.
constexpr int32_t kScripts = MessageIdentifier::kSendToScripts;
// The options are bits, so the OR keeps script delivery and adds the filter for disabled
// receivers. Only the three camera callbacks and kOnWillRenderObject use it.
constexpr int32_t kScriptsWhileEnabled = MessageIdentifier::kSendToScripts | MessageIdentifier::kDontSendToDisabled;
constexpr int32_t kNative = MessageIdentifier::kDontSendToScripts;
} // namespace

MessageIdentifier kForceRecreateCollider("ForceRecreateCollider", kNative);
MessageIdentifier kOnApplicationFocus("OnApplicationFocus", kScripts, kMessageParameterBool);
MessageIdentifier kOnApplicationPause("OnApplicationPause", kScripts, kMessageParameterBool);
MessageIdentifier kOnApplicationQuit("OnApplicationQuit", kScripts);
MessageIdentifier kOnBecameInvisible("OnBecameInvisible", kScripts);
MessageIdentifier kOnBecameVisible("OnBecameVisible", kScripts);
MessageIdentifier kOnCollisionEnter("OnCollisionEnter", kScripts, kMessageParameterCollision);
MessageIdentifier kOnCollisionExit("OnCollisionExit", kScripts, kMessageParameterCollision);
MessageIdentifier kOnCollisionStay("OnCollisionStay", kScripts, kMessageParameterCollision);
MessageIdentifier kOnConnectedToServer("OnConnectedToServer", kScripts);
MessageIdentifier kOnControllerColliderHit("OnControllerColliderHit", kScripts, kMessageParameterControllerHit);
// A class ID can stand where a kMessageParameter constant would, marking the argument as an engine
// object of that class: a component here, a GameObject or a Collider further down.
MessageIdentifier kOnDidAddComponent("OnDidAddComponent", kNative, CLASS_Component);
MessageIdentifier kOnDidModifyMesh("OnDidModifyMesh", kNative);
MessageIdentifier kOnDidModifyMeshBounds("OnDidModifyMeshBounds", kNative);
MessageIdentifier kOnDidModifyMeshDelete("OnDidModifyMeshDelete", kNative);
MessageIdentifier kOnDidModifyMeshValidity("OnDidModifyMeshValidity", kNative);
// The value travels as an int, and the extra string names the type that int represents. Messages
// carrying a plain number, such as kOnLevelWasLoaded, leave the string out.
MessageIdentifier kOnDisconnectedFromMasterServer("OnDisconnectedFromMasterServer", kScripts, kMessageParameterInt,
                                                  "NetworkDisconnection");
MessageIdentifier kOnDisconnectedFromServer("OnDisconnectedFromServer", kScripts, kMessageParameterInt,
                                            "NetworkDisconnection");
MessageIdentifier kOnFailedToConnect("OnFailedToConnect", kScripts, kMessageParameterInt, "NetworkConnectionError");
MessageIdentifier kOnFailedToConnectToMasterServer("OnFailedToConnectToMasterServer", kScripts, kMessageParameterInt,
                                                   "NetworkConnectionError");
MessageIdentifier kOnJointBreak("OnJointBreak", kScripts, kMessageParameterFloat);
MessageIdentifier kOnLayersChanged("OnLayersChanged", kNative);
MessageIdentifier kOnLevelLoadFailed("OnLevelLoadFailed", kScripts, kMessageParameterInt);
MessageIdentifier kOnLevelWasLoaded("OnLevelWasLoaded", kScripts, kMessageParameterInt);
MessageIdentifier kOnMasterServerEvent("OnMasterServerEvent", kScripts, kMessageParameterInt, "MasterServerEvent");
MessageIdentifier kOnParticleCollision("OnParticleCollision", kScripts, CLASS_GameObject);
MessageIdentifier kOnPlayerConnected("OnPlayerConnected", kScripts, kMessageParameterInt, "NetworkPlayer");
MessageIdentifier kOnPlayerDisconnected("OnPlayerDisconnected", kScripts, kMessageParameterInt, "NetworkPlayer");
MessageIdentifier kOnPostRender("OnPostRender", kScriptsWhileEnabled);
MessageIdentifier kOnPreCull("OnPreCull", kScriptsWhileEnabled);
MessageIdentifier kOnPreRender("OnPreRender", kScriptsWhileEnabled);
MessageIdentifier kOnServerInitialized("OnServerInitialized", kScripts, kMessageParameterInt, "NetworkPlayer");
MessageIdentifier kOnTerrainChanged("OnTerrainChanged", kScripts, kMessageParameterInt, "TerrainChangedFlags");
MessageIdentifier kOnTransformChanged("OnTransformChanged", kNative, kMessageParameterInt);
MessageIdentifier kOnTriggerEnter("OnTriggerEnter", kScripts, CLASS_Collider);
MessageIdentifier kOnTriggerExit("OnTriggerExit", kScripts, CLASS_Collider);
MessageIdentifier kOnTriggerStay("OnTriggerStay", kScripts, CLASS_Collider);
MessageIdentifier kOnWillRenderObject("OnWillRenderObject", kScriptsWhileEnabled);
MessageIdentifier kSetLightmapIndex("SetLightmapIndex", kScripts, kMessageParameterInt);
MessageIdentifier kShiftLightmapIndex("ShiftLightmapIndex", kScripts, kMessageParameterInt);
// NotificationManager tests this option before it numbers an identifier or looks up its observers;
// without it, AddObserver and NotifyObject would return without doing anything for this message.
MessageIdentifier kOnDestroyedComponent("OnDestroyedComponent", MessageIdentifier::kUseNotificationManager);

void InitializeEngineMessages()
{
    GetMessageHandler().AssignMessageIDs();
}
