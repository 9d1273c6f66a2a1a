#pragma once
// A script's remote call arriving for a network view: the method of that
// name is looked up on the scripts of the view's game object, must carry the
// RPC attribute, and is called with its arguments read from the call stream
// (RPCArguments.h). Also the "OnNetworkInstantiate" call of a network
// instantiation. Builds with the managed runtime only.

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Network/Kit/NetworkIdentifiers.h"
#include "Runtime/Network/Kit/SystemAddress.h"

class BitStream;
class MonoBehaviour;
class NetworkView;
namespace Velto
{
class Component;
class GameObject;
} // namespace Velto

enum class RPCMethodLookup
{
    kFound,
    // The component has no method of that name: try the next one.
    kNotHere,
    kError,
};

// `method` is set when found. `view` gives the errors their context.
RPCMethodLookup FindRPCMethodForView(Velto::Component& component, const char* name, NetworkView& view,
                                     MonoMethod*& method);

// Reads the method's arguments from `stream` and calls it on the behaviour's
// instance; a returned enumerator runs as a coroutine. `timestamp` is in
// seconds (-1 without one); the message info names `viewID` and the sender's
// player number. True when the method ran without a managed exception.
// `view` (may be null) gives the mismatch error its context.
bool UnpackRPCArguments(MonoBehaviour& behaviour, MonoMethod* method, BitStream& stream, const SystemAddress& sender,
                        const NetworkViewID& viewID, double timestamp, NetworkView* view);

// Calls the method `name` on the first script of the game object that has it
// and takes the call, trying the next script after a mismatch or an exception.
void ReceiveScriptRPC(Velto::GameObject& gameObject, const char* name, BitStream& stream, const SystemAddress& sender,
                      const NetworkViewID& viewID, double timestamp, NetworkView& view);

// "OnNetworkInstantiate" on every script of the hierarchy whose script
// defines it, depth first, with the message info alone.
void CallOnNetworkInstantiate(Velto::GameObject& root, const SystemAddress& sender, double timestamp);
