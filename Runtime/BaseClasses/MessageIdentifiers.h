#pragma once
// The engine's built-in messages. Their numbers are assigned at start-up
// (InitializeEngineMessages) and read from messageID.

#include "Runtime/BaseClasses/MessageIdentifier.h"

extern MessageIdentifier kForceRecreateCollider;
extern MessageIdentifier kOnApplicationFocus;
extern MessageIdentifier kOnApplicationPause;
extern MessageIdentifier kOnApplicationQuit;
extern MessageIdentifier kOnBecameInvisible;
extern MessageIdentifier kOnBecameVisible;
extern MessageIdentifier kOnCollisionEnter;
extern MessageIdentifier kOnCollisionExit;
extern MessageIdentifier kOnCollisionStay;
extern MessageIdentifier kOnConnectedToServer;
extern MessageIdentifier kOnControllerColliderHit;
extern MessageIdentifier kOnDidAddComponent;
extern MessageIdentifier kOnDidModifyMesh;
extern MessageIdentifier kOnDidModifyMeshBounds;
extern MessageIdentifier kOnDidModifyMeshDelete;
extern MessageIdentifier kOnDidModifyMeshValidity;
extern MessageIdentifier kOnDisconnectedFromMasterServer;
extern MessageIdentifier kOnDisconnectedFromServer;
extern MessageIdentifier kOnFailedToConnect;
extern MessageIdentifier kOnFailedToConnectToMasterServer;
extern MessageIdentifier kOnJointBreak;
extern MessageIdentifier kOnLayersChanged;
// A level load that failed (its files missing or damaged): the level index.
extern MessageIdentifier kOnLevelLoadFailed;
extern MessageIdentifier kOnLevelWasLoaded;
extern MessageIdentifier kOnMasterServerEvent;
extern MessageIdentifier kOnParticleCollision;
extern MessageIdentifier kOnPlayerConnected;
extern MessageIdentifier kOnPlayerDisconnected;
extern MessageIdentifier kOnPostRender;
extern MessageIdentifier kOnPreCull;
extern MessageIdentifier kOnPreRender;
extern MessageIdentifier kOnServerInitialized;
extern MessageIdentifier kOnTerrainChanged;
extern MessageIdentifier kOnTransformChanged;
extern MessageIdentifier kOnTriggerEnter;
extern MessageIdentifier kOnTriggerExit;
extern MessageIdentifier kOnTriggerStay;
extern MessageIdentifier kOnWillRenderObject;
extern MessageIdentifier kSetLightmapIndex;
extern MessageIdentifier kShiftLightmapIndex;
// The one built-in notification, numbered by the NotificationManager.
extern MessageIdentifier kOnDestroyedComponent;

// Numbers the messages of the engine's message handler; run after the class initialisers.
void InitializeEngineMessages();
