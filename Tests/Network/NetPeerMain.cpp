// velto-netpeer --data DIR [--debug N] [--connect-attempts N] [--connect-interval MS]
//               [--timeout MS] [--home DIR]
// One engine, started as the managed test runner starts it (headless, OpenGL
// ES 2.0, stepped clock of 0.02 s), driven by line commands on stdin:
//   server CONNECTIONS BIND [PASSWORD]   prints "port N" (the port it bound)
//   connect HOST PORT BIND [PASSWORD]    prints "connect RESULT"
//   frames N                             runs N frames
//   waited-frames N MS                   the same, each frame first waiting up
//                                        to MS on each active socket (the
//                                        manager's, the master-server queries')
//                                        for an event
//   serve SECONDS MS                     waited frames for SECONDS of the
//                                        machine's clock; prints "frames N"
//   state                                prints "state role R own P players N batches B size S"
//   disconnect                           the manager's Disconnect(200, full reset)
//   view-add ID SYNC [Rigidbody|Animation] a new object with a view of scene ID ID and
//                                        synchronisation SYNC, observing its body
//                                        (no gravity), its Animation (states "walk"
//                                        and "run", standing still) or else its Transform
//   animate ID STATE ENABLED WEIGHT TIME sets an observed Animation's state
//   (ID of the view commands below: N scene ID N, aN allocated ID N)
//   move ID X Y Z                        places the view's observed body or Transform
//   rotate ID X Y Z W                    turns it
//   velocity ID X Y Z                    sets the observed body's velocity
//   sync ID SYNC                         changes the view's synchronisation
//   destroy-observed ID                  destroys the observed component
//   observed ID                          prints "observed pos X Y Z rot X Y Z W scale
//                                        X Y Z [vel X Y Z] [anim NAME E W T ...] record N
//                                        initial B sent N":
//                                        the last received and last sent records' sizes
//   send-groups MASK                     the groups whose views this peer sends (as
//                                        a script would set them; a server starts with none)
//   raw HEX                              sends the bytes as one packet, reliable
//                                        ordered, to the server (a client) or to
//                                        every player (a server)
// Remote calls as a script-side caller would send them (a view ID is N for
// scene ID N, aN for allocated ID N); each prints "sent 1" or "sent 0":
//   rpc NAME MODE VIEW [TARGET] ARG...   a call of the script method NAME; with
//                                        target bits 3, TARGET -1 sends the relay
//                                        bit 0, else 1 and the player (a server
//                                        sends it to that player alone, relay bit
//                                        0). ARGs: s:TEXT
//                                        (s:~ an empty text), i:N, f:X, B:0|1, p:N,
//                                        v:X,Y,Z, q:X,Y,Z,W, b:HEX (a byte array),
//                                        id:VIEW
//   instantiate G1,G2,G3,G4 COMPONENT X Y Z VIEW,VIEW,...
//                                        instantiates the prefab of that asset GUID
//                                        here, then sends the call (a server also
//                                        buffers it)
//   net-destroy VIEW                     destroys the view's object here and sends
//                                        the call
//   remove-rpcs PLAYER VIEW MASK         the manager's RemoveRPCs (VIEW 0: any)
//   request-batch                        asks the server for a view-ID batch
//   view-group VIEW GROUP                sets a view's group: 1, or 0 refused
//   player-groups PLAYER RECEIVE SEND    sets a player's group masks
//   buffer                               prints "buffer N": the buffered calls
//   instantiate-limit N                  live instantiated objects a player may have
//   objects PREFIX                       prints "objects N" and "object NAME
//                                        active A views VIEW..." for each game
//                                        object whose name starts with PREFIX
//   time                                 prints "time MS": the kit's time
//   memory [trim]                        prints "memory KB": this process's resident set
//                                        (trim: once the allocator handed back free pages)
//   queued PLAYER                        prints "queued BYTES MESSAGES WINDOW": what waits
//                                        for that player, and of it the bytes in ENet
//                                        ("queued -1 -1": no connection)
//   fuzz SEED COUNT                      hands COUNT mutated call frames to this
//                                        peer's kit as if the server (a client) or
//                                        player 1 (a server) sent them
// The relay proxy, the facilitator and the connection tester (ADDR is
// HOST:PORT):
//   proxy ADDR [PASSWORD]                enables the proxy at ADDR
//   facilitator ADDR / tester ADDR       the servers' addresses
//   nat-assisted 0|1                     attaches the punch-through client
//   guid                                 prints "guid N": this peer's kit GUID
//   nat-connect GUID BIND [PASSWORD]     reaches GUID through the facilitator
//   nat-ping GUID HOST PORT BIND [PASSWORD]
//                                        pings a NAT target; its pong connects
//   test MODE                            starts a connection test ("test 1|0")
//   connection                           prints "connection server ADDR relay N
//                                        tester STATUS"
// The master server (TEXT ~ is an empty text):
//   master ADDR                          the master server's address
//   interfaces A,B,...                   this machine's interfaces from now on: the
//                                        loopback (127.0.0.1) and one up interface
//                                        with these IPv4 addresses
//   register TYPE NAME [COMMENT]         registers this server as a host
//   update                               sends a host update
//   query TYPE                           asks for the hosts of TYPE
//   hosts                                prints "hosts N" and for each host "host NAME
//                                        nat N players N limit N password 0|1 port N
//                                        addresses A,B,... comment TEXT id TEXT"
//   master-state                         prints "master-state master ADDR facilitator
//                                        ADDR id N registered 0|1 query-peer 0|1"
//   notify-quit                          the clean-up's first step, as at quitting:
//                                        "OnApplicationQuit", then the network
//                                        managers' shutdown hooks
//   quit
// Each command ends with "ok"; every log entry is printed as "log: TEXT".
// --timeout makes ENet give up on a silent peer after MS (and ping every MS/4).
#include "Classes/ShellServices.h"
#include "PlatformDependent/Linux/HostQueries.h"
#include "PlatformDependent/Linux/PlayerHome.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "PlatformDependent/iPhonePlayer/iPhoneVideo.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWebView.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/ENetNetworkPeer.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/Kit/StringCodec.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Scripting/ScriptingObjectOperations.h"
#include "Runtime/Utilities/LogAssert.h"

#include <arpa/inet.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct NetPeerOptions
{
    std::string data;
    std::string home;
    int debugLevel = 0;
    int connectAttempts = kDefaultConnectAttempts;
    int connectIntervalMs = kDefaultConnectAttemptIntervalMs;
    unsigned timeoutMs = 0;
    // The engine's clock: stepped 0.02 s a frame (the tests), or the
    // machine's (the attack figures, whose frames run as fast as traffic).
    bool realClock = false;
};

bool ParseNetPeerOptions(int argc, char** argv, NetPeerOptions& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--data") == 0 && hasValue)
            options.data = argv[++i];
        else if (std::strcmp(argv[i], "--home") == 0 && hasValue)
            options.home = argv[++i];
        else if (std::strcmp(argv[i], "--debug") == 0 && hasValue)
            options.debugLevel = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--connect-attempts") == 0 && hasValue)
            options.connectAttempts = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--connect-interval") == 0 && hasValue)
            options.connectIntervalMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--timeout") == 0 && hasValue)
            options.timeoutMs = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--real-clock") == 0)
            options.realClock = true;
        else
            return false;
    }
    return !options.data.empty();
}

void PrintLogEntry(const std::string& message, const std::string&, LogType)
{
    std::string line = message;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    std::printf("log: %s\n", line.c_str());
}

std::string gTemporaryHome;

ENetNetworkPeer* EnginePeer(NetworkManager& manager)
{
    return dynamic_cast<ENetNetworkPeer*>(&manager.GetPeer());
}

void ApplyPeerOptions(NetworkManager& manager, const NetPeerOptions& options)
{
    manager.SetDebugLevel(options.debugLevel);
    ConnectOptions connect;
    connect.attempts = options.connectAttempts;
    connect.attemptIntervalMs = options.connectIntervalMs;
    manager.SetConnectOptions(connect);
    if (options.timeoutMs > 0)
        if (ENetNetworkPeer* peer = EnginePeer(manager))
            peer->SetTransportTimeouts(options.timeoutMs / 4, 2, options.timeoutMs / 2, options.timeoutMs);
}

NetworkViewID ParseViewID(const std::string& text);

// The view of the next word's ID (N: scene ID N, aN: allocated ID N).
NetworkView* FindView(NetworkManager& manager, std::istringstream& words)
{
    std::string id;
    words >> id;
    NetworkView* view = manager.FindNetworkView(ParseViewID(id));
    if (!view)
        std::printf("error: no view %s\n", id.c_str());
    return view;
}

Rigidbody* ObservedBody(NetworkView& view)
{
    Object* observed = view.GetObserved().Get();
    return observed && Object::IsDerivedFrom(observed, CLASS_Rigidbody) ? static_cast<Rigidbody*>(observed) : nullptr;
}

Animation* ObservedAnimation(NetworkView& view)
{
    Object* observed = view.GetObserved().Get();
    return observed && Object::IsDerivedFrom(observed, CLASS_Animation) ? static_cast<Animation*>(observed) : nullptr;
}

// A clip of `length` seconds that animates nothing the object has.
AnimationClip* MakeClip(const char* name, float length)
{
    auto* clip = static_cast<AnimationClip*>(Object::CreateByClassID(CLASS_AnimationClip, 0, nullptr, 0));
    clip->SetName(name);
    FloatCurve curve;
    curve.path = "";
    curve.attribute = "m_Value";
    curve.classID = 114;
    const Keyframe<float> keys[2] = {Keyframe<float>(0.0f, 0.0f), Keyframe<float>(length, 1.0f)};
    curve.curve.Assign(keys, keys + 2);
    clip->GetFloatCurves().push_back(curve);
    clip->AfterLoad(kAfterLoadCreatedAtRuntime);
    return clip;
}

Transform* ObservedTransform(NetworkView& view)
{
    Object* observed = view.GetObserved().Get();
    return observed && Object::IsDerivedFrom(observed, CLASS_Transform) ? static_cast<Transform*>(observed) : nullptr;
}

std::vector<uint8_t> FromHex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The view commands; false when `verb` is none of them.
bool RunViewCommand(NetworkManager& manager, const std::string& verb, std::istringstream& words)
{
    if (verb == "view-add")
    {
        uint32_t id = 0;
        int synchronization = 1;
        std::string body;
        words >> id >> synchronization >> body;
        const char* extra = body == "Rigidbody" || body == "Animation" ? body.c_str() : nullptr;
        const char* components[] = {"Transform", "NetworkView", extra, nullptr};
        const std::string name = "Net " + std::to_string(id);
        Velto::GameObject* gameObject = CreateGameObjectWithComponents(name.c_str(), components);
        NetworkView& view = *gameObject->QueryComponent<NetworkView>();
        view.RemoveFromManager();
        view.SetStateSynchronization(synchronization);
        if (Rigidbody* rigidbody = gameObject->QueryComponent<Rigidbody>())
        {
            rigidbody->SetUseGravity(false);
            view.SetObserved(rigidbody);
        }
        else if (Animation* animation = gameObject->QueryComponent<Animation>())
        {
            animation->SetPlayAutomatically(false);
            animation->GetClipsInternal().push_back(PPtr<AnimationClip>(MakeClip("walk", 2.0f)));
            animation->GetClipsInternal().push_back(PPtr<AnimationClip>(MakeClip("run", 1.0f)));
            animation->BuildAnimationStates();
            // Still states: what the client shows is what was sent.
            for (const auto& state : animation->GetStates())
                state->SetSpeed(0.0f);
            view.SetObserved(animation);
        }
        else
        {
            view.SetObserved(gameObject->QueryComponent<Transform>());
        }
        view.AddToManager();
        view.SetViewID(NetworkViewID::Scene(id));
        return true;
    }
    if (verb != "move" && verb != "rotate" && verb != "velocity" && verb != "sync" && verb != "destroy-observed" &&
        verb != "observed" && verb != "animate")
        return false;
    NetworkView* view = FindView(manager, words);
    if (!view)
        return true;
    Rigidbody* body = ObservedBody(*view);
    Transform* transform = ObservedTransform(*view);
    if (verb == "move" || verb == "velocity")
    {
        Vector3f value(0, 0, 0);
        words >> value.x >> value.y >> value.z;
        if (verb == "velocity" && body)
            body->SetVelocity(value);
        else if (body)
            body->SetPosition(value);
        else if (transform)
            transform->SetLocalTRS(value, transform->GetLocalRotation(), transform->GetLocalScale());
    }
    else if (verb == "rotate")
    {
        Quaternionf value = Quaternionf::identity();
        words >> value.x >> value.y >> value.z >> value.w;
        if (body)
            body->SetRotation(value);
        else if (transform)
            transform->SetLocalTRS(transform->GetLocalPosition(), value, transform->GetLocalScale());
    }
    else if (verb == "animate")
    {
        std::string name;
        int enabled = 0;
        float weight = 0, time = 0;
        words >> name >> enabled >> weight >> time;
        if (Animation* animation = ObservedAnimation(*view))
            for (const auto& state : animation->GetStates())
                if (state->GetName() == name)
                {
                    state->SetEnabled(enabled != 0);
                    state->SetWeight(weight);
                    state->SetTime(time);
                }
    }
    else if (verb == "sync")
    {
        int synchronization = 1;
        words >> synchronization;
        view->RemoveFromManager();
        view->SetStateSynchronization(synchronization);
        view->AddToManager();
    }
    else if (verb == "destroy-observed")
    {
        if (Object* observed = view->GetObserved().Get())
            DestroyObjectChecked(observed);
    }
    else
    {
        Vector3f position(0, 0, 0), scale(1, 1, 1);
        Quaternionf rotation = Quaternionf::identity();
        if (body)
        {
            position = body->GetPosition();
            rotation = body->GetRotation();
        }
        else if (transform)
        {
            position = transform->GetLocalPosition();
            rotation = transform->GetLocalRotation();
            scale = transform->GetLocalScale();
        }
        std::printf("observed pos %g %g %g rot %g %g %g %g scale %g %g %g", position.x, position.y, position.z,
                    rotation.x, rotation.y, rotation.z, rotation.w, scale.x, scale.y, scale.z);
        if (body)
        {
            const Vector3f velocity = body->GetVelocity();
            std::printf(" vel %g %g %g", velocity.x, velocity.y, velocity.z);
        }
        if (Animation* animation = ObservedAnimation(*view))
            for (const auto& state : animation->GetStates())
                std::printf(" anim %s %d %g %g", state->GetName().c_str(), state->GetEnabled() ? 1 : 0,
                            state->GetWeight(), state->GetTime());
        std::printf(" record %zu initial %d sent %zu\n", view->GetLastReceivedState().size(),
                    view->HasReceivedInitialState() ? 1 : 0, view->GetLastSentState().size());
    }
    return true;
}

// "N" a scene ID, "aN" an allocated one; "0" the unassigned ID.
NetworkViewID ParseViewID(const std::string& text)
{
    if (!text.empty() && text[0] == 'a')
        return NetworkViewID::Allocated(static_cast<uint32_t>(std::strtoul(text.c_str() + 1, nullptr, 10)));
    const uint32_t id = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return id == 0 ? NetworkViewID::Unassigned() : NetworkViewID::Scene(id);
}

std::vector<float> ParseFloats(const std::string& text)
{
    std::vector<float> values;
    std::istringstream list(text);
    std::string item;
    while (std::getline(list, item, ','))
        values.push_back(std::strtof(item.c_str(), nullptr));
    return values;
}

// One typed argument; false for an unknown type.
bool WriteArgument(BitStream& stream, const std::string& argument)
{
    const size_t colon = argument.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string type = argument.substr(0, colon);
    const std::string value = argument.substr(colon + 1);
    if (type == "s")
        return EncodeString(stream, value == "~" ? std::string() : value);
    if (type == "i" || type == "p")
        stream.WriteInt32(static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)));
    else if (type == "f")
        stream.WriteFloat(std::strtof(value.c_str(), nullptr));
    else if (type == "B")
        stream.WriteBit(value == "1");
    else if (type == "v" || type == "q")
    {
        for (float component : ParseFloats(value))
            stream.WriteFloat(component);
    }
    else if (type == "b")
    {
        const std::vector<uint8_t> bytes = FromHex(value);
        stream.WriteInt32(static_cast<int32_t>(bytes.size()));
        if (!bytes.empty())
            stream.WriteBits(bytes.data(), bytes.size() * 8);
    }
    else if (type == "id")
        return WriteCompactViewID(stream, ParseViewID(value));
    else
        return false;
    return true;
}

// Sends a call as a script-side caller: a client to its server, a server to
// every player, or to `player` alone when it names one.
bool SendCall(NetworkManager& manager, const std::string& name, const BitStream& arguments,
              NetworkPlayer player = kNoPlayer)
{
    const uint64_t now = manager.GetPeer().GetTime();
    const bool client = manager.IsClient();
    const bool toOne = !client && player != kNoPlayer;
    const SystemAddress to =
        client ? manager.GetServerAddress() : (toOne ? manager.GetPlayerAddress(player) : SystemAddress());
    return manager.GetPeer().RPC(name, &arguments, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, to,
                                 !client && !toOne, &now);
}

void PrintObjects(const std::string& prefix)
{
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(CLASS_GameObject, &objects, false);
    std::vector<std::string> lines;
    for (Object* object : objects)
    {
        auto* gameObject = static_cast<Velto::GameObject*>(object);
        const std::string name = gameObject->GetName();
        if (name.rfind(prefix, 0) != 0 || gameObject->IsPrefab())
            continue;
        std::string line = "object " + name + " active " + (gameObject->IsActive() ? "1" : "0") + " views";
        for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            Velto::Component* component = gameObject->GetComponentAtIndex(i);
            if (component && Object::IsDerivedFrom(component, CLASS_NetworkView))
                line += " " + static_cast<NetworkView*>(component)->GetViewID().ToString();
        }
        lines.push_back(line);
    }
    std::printf("objects %zu\n", lines.size());
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
}

// Valid call frames of every kind this peer takes, then mutated: bits
// flipped, the end cut or garbage appended.
void Fuzz(NetworkManager& manager, uint32_t seed, int count)
{
    std::mt19937 random(seed);
    const NetworkViewID target = NetworkViewID::Scene(3);
    std::vector<std::vector<uint8_t>> seeds;
    auto addCall = [&](const char* name, const std::vector<std::string>& arguments, uint8_t mode) {
        BitStream parameters;
        WriteScriptRPCHeader(parameters, ScriptRPCHeader{target, mode, false, kNoPlayer});
        for (const std::string& argument : arguments)
            WriteArgument(parameters, argument);
        BitStream frame;
        const uint64_t now = manager.GetPeer().GetTime();
        if (WriteRPCFrame(frame, name, &parameters, &now))
            seeds.emplace_back(frame.GetData(), frame.GetData() + frame.GetNumberOfBytesUsed());
    };
    addCall("Greet", {"s:hello", "i:7", "v:1,2,3"}, 0);
    addCall("Bytes", {"b:0102030405"}, 0);
    addCall("Pair", {"s:pair", "i:3"}, 0);
    addCall("InfoOnly", {}, 0);
    addCall("Count", {"i:9"}, 0);
    {
        BitStream parameters;
        NetworkInstantiateArgs args;
        args.assetGUID[0] = 1;
        args.assetGUID[1] = 2;
        args.assetGUID[2] = 3;
        args.assetGUID[3] = 4;
        args.viewIDs = {NetworkViewID::Allocated(900), NetworkViewID::Allocated(901)};
        WriteNetworkInstantiateArgs(parameters, args);
        BitStream frame;
        if (WriteRPCFrame(frame, kRPCNetworkInstantiate, &parameters, nullptr))
            seeds.emplace_back(frame.GetData(), frame.GetData() + frame.GetNumberOfBytesUsed());
    }
    const bool client = manager.IsClient();
    const SystemAddress sender = client ? manager.GetServerAddress() : manager.GetPlayerAddress(1);
    std::string error;
    for (int i = 0; i < count; ++i)
    {
        std::vector<uint8_t> frame = seeds[random() % seeds.size()];
        switch (random() % 3)
        {
        case 0:
            for (int flips = 1 + int(random() % 4); flips > 0; --flips)
                frame[random() % frame.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 1: frame.resize(random() % frame.size()); break;
        default:
            for (int extra = int(random() % 16); extra > 0; --extra)
                frame.push_back(static_cast<uint8_t>(random()));
            break;
        }
        manager.GetPeer().HandleRPCPacket(frame.data(), frame.size(), sender, error);
    }
}

// VmRSS of /proc/self/status; -1 when it cannot be read.
long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The remote-call commands; false when `verb` is none of them.
bool RunCallCommand(NetworkManager& manager, const std::string& verb, std::istringstream& words)
{
    if (verb == "rpc")
    {
        std::string name, view;
        int mode = 0;
        words >> name >> mode >> view;
        ScriptRPCHeader header;
        header.viewID = ParseViewID(view);
        header.mode = static_cast<uint8_t>(mode);
        NetworkPlayer only = kNoPlayer;
        if ((mode & 3) == 3)
        {
            int target = -1;
            words >> target;
            // A server sends the call to that player alone, without the relay bit.
            if (manager.IsServer())
                only = target;
            else
            {
                header.relayToOne = target >= 0;
                header.target = target;
            }
        }
        BitStream arguments;
        bool written = WriteScriptRPCHeader(arguments, header);
        std::string argument;
        while (written && words >> argument)
            written = WriteArgument(arguments, argument);
        std::printf("sent %d\n", written && SendCall(manager, name, arguments, only) ? 1 : 0);
        return true;
    }
    if (verb == "instantiate")
    {
        std::string guid, ids;
        int component = 255;
        NetworkInstantiateArgs args;
        words >> guid >> component >> args.position[0] >> args.position[1] >> args.position[2] >> ids;
        const std::vector<float> words4 = ParseFloats(guid);
        for (size_t i = 0; i < 4 && i < words4.size(); ++i)
            args.assetGUID[i] = static_cast<uint32_t>(words4[i]);
        args.componentIndex = static_cast<uint8_t>(component);
        std::istringstream list(ids);
        std::string id;
        while (std::getline(list, id, ','))
            args.viewIDs.push_back(ParseViewID(id));
        BitStream arguments;
        bool sent = WriteNetworkInstantiateArgs(arguments, args);
        if (sent)
        {
            manager.ReceiveNetworkInstantiate(arguments, manager.GetPeer().GetOwnAddress(), -1.0);
            arguments.ResetReadPointer();
            if (manager.IsServer())
                manager.AddRPCToBuffer(kRPCNetworkInstantiate, manager.GetOwnPlayer(), NetworkViewID::Unassigned(), 0,
                                       arguments);
            sent = SendCall(manager, kRPCNetworkInstantiate, arguments);
        }
        std::printf("sent %d\n", sent ? 1 : 0);
        return true;
    }
    if (verb == "net-destroy")
    {
        std::string view;
        words >> view;
        const NetworkViewID viewID = ParseViewID(view);
        if (NetworkView* found = manager.FindNetworkView(viewID))
            if (Velto::GameObject* gameObject = found->GetGameObject())
                DestroyObjectFromScripting(gameObject->GetInstanceID(), 0.0f);
        BitStream arguments;
        const bool sent =
            WriteNetworkDestroyArgs(arguments, viewID) && SendCall(manager, kRPCNetworkDestroy, arguments);
        std::printf("sent %d\n", sent ? 1 : 0);
        return true;
    }
    if (verb == "request-batch")
    {
        BitStream none;
        std::printf("sent %d\n", SendCall(manager, kRPCRequestViewIDBatch, none) ? 1 : 0);
        return true;
    }
    if (verb == "remove-rpcs")
    {
        int player = -1;
        std::string view;
        unsigned long mask = 0;
        words >> player >> view >> mask;
        manager.RemoveRPCs(player, ParseViewID(view), static_cast<uint32_t>(mask));
        return true;
    }
    if (verb == "view-group")
    {
        std::string view;
        int group = 0;
        words >> view >> group;
        NetworkView* found = manager.FindNetworkView(ParseViewID(view));
        std::printf("view-group %d\n", found && found->SetGroup(group) ? 1 : 0);
        return true;
    }
    if (verb == "player-groups")
    {
        int player = 0;
        unsigned long receiving = 0, sending = 0;
        words >> player >> receiving >> sending;
        manager.SetPlayerGroups(player, static_cast<uint32_t>(receiving), static_cast<uint32_t>(sending));
        return true;
    }
    if (verb == "instantiate-limit")
    {
        int32_t limit = 0;
        words >> limit;
        manager.SetMaxInstantiatedPerPlayer(limit);
        return true;
    }
    if (verb == "buffer")
    {
        std::printf("buffer %zu\n", manager.GetRPCBuffer().size());
        return true;
    }
    if (verb == "objects")
    {
        std::string prefix;
        words >> prefix;
        PrintObjects(prefix);
        return true;
    }
    if (verb == "memory")
    {
        std::string option;
        words >> option;
#ifdef __GLIBC__
        // What is held, not what the allocator keeps of what was freed.
        if (option == "trim")
            malloc_trim(0);
#endif
        std::printf("memory %ld\n", ResidentKilobytes());
        return true;
    }
    if (verb == "queued")
    {
        NetworkPlayer player = kNoPlayer;
        words >> player;
        ENetNetworkPeer::TransportState state;
        ENetNetworkPeer* peer = EnginePeer(manager);
        if (peer != nullptr && peer->GetTransportState(manager.GetPlayerAddress(player), state))
            std::printf("queued %zu %zu %zu\n", state.queuedBytes, state.queuedPackets, state.windowBytes);
        else
            std::printf("queued -1 -1\n");
        return true;
    }
    if (verb == "peers")
    {
        // ENet's peers that hold anything, and what waits for all connections.
        ENetNetworkPeer* peer = EnginePeer(manager);
        std::printf("peers %zu %zu\n", peer != nullptr ? peer->CountPeersInUse() : size_t(0),
                    peer != nullptr ? peer->GetWaitingBytes() : size_t(0));
        return true;
    }
    if (verb == "cpu")
    {
        // The process's user and system time so far, in ms.
        std::ifstream stat("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14)
                ticks += std::atol(field.c_str());
        std::printf("cpu %ld\n", ticks * 1000 / sysconf(_SC_CLK_TCK));
        return true;
    }
    if (verb == "time")
    {
        std::printf("time %llu\n", static_cast<unsigned long long>(manager.GetPeer().GetTime()));
        return true;
    }
    if (verb == "fuzz")
    {
        uint32_t seed = 0;
        int count = 0;
        words >> seed >> count;
        Fuzz(manager, seed, count);
        std::printf("fuzz done\n");
        return true;
    }
    return false;
}

// The relay proxy, the facilitator and the connection tester: their
// addresses and switches, NAT connects and connection tests.
bool ParseAddress(const std::string& text, SystemAddress& address)
{
    const size_t colon = text.rfind(':');
    return colon != std::string::npos &&
           ResolveSystemAddress(text.substr(0, colon).c_str(),
                                static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1)), address);
}

bool RunConnectionCommand(NetworkManager& manager, const NetPeerOptions& options, const std::string& verb,
                          std::istringstream& words)
{
    if (verb == "proxy")
    {
        std::string address, password;
        words >> address >> password;
        SystemAddress proxy;
        if (!ParseAddress(address, proxy))
            std::printf("error: bad address\n");
        manager.SetProxyAddress(proxy);
        manager.SetProxyEnabled(true);
        manager.SetProxyPassword(password);
        return true;
    }
    if (verb == "facilitator" || verb == "tester")
    {
        std::string text;
        words >> text;
        SystemAddress address;
        if (!ParseAddress(text, address))
            std::printf("error: bad address\n");
        if (verb == "facilitator")
            manager.SetFacilitatorAddress(address);
        else
            manager.SetConnectionTesterAddress(address);
        return true;
    }
    if (verb == "nat-assisted")
    {
        int on = 0;
        words >> on;
        manager.SetNATAssisted(on != 0);
        return true;
    }
    if (verb == "guid")
    {
        std::printf("guid %s\n", manager.GetPeer().GetGUID().ToString().c_str());
        return true;
    }
    if (verb == "nat-connect")
    {
        unsigned long long guid = 0;
        std::string bind, password;
        words >> guid >> bind >> password;
        ApplyPeerOptions(manager, options);
        manager.SetClientBindAddress(bind);
        std::printf("nat-connect %d\n", manager.ConnectThroughFacilitator(NetworkGUID{guid}, password));
        return true;
    }
    if (verb == "nat-ping")
    {
        unsigned long long guid = 0;
        std::string host, bind, password;
        int port = 0;
        words >> guid >> host >> port >> bind >> password;
        ApplyPeerOptions(manager, options);
        manager.SetClientBindAddress(bind);
        std::printf("nat-ping %d\n",
                    manager.StartNATConnect(NetworkGUID{guid}, host.c_str(), static_cast<uint16_t>(port), password));
        return true;
    }
    if (verb == "test")
    {
        int mode = 0;
        words >> mode;
        ApplyPeerOptions(manager, options);
        std::printf("test %d\n", manager.StartConnectionTest(mode) ? 1 : 0);
        return true;
    }
    if (verb == "connection")
    {
        std::printf("connection server %s relay %u tester %d\n",
                    NetworkAddressToString(manager.GetServerAddress()).c_str(),
                    static_cast<unsigned>(manager.GetRelayPort()), manager.GetConnectionTesterStatus());
        return true;
    }
    return false;
}

// "~" stands for an empty text.
std::string TextWord(const std::string& word)
{
    return word == "~" ? std::string() : word;
}

// A fixed interface list: a machine with only the loopback has no address
// for the host row, and these are never contacted.
void InstallInterfaces(const std::string& list)
{
    HostNetworkInterface loopback;
    loopback.name = "lo";
    loopback.up = loopback.running = loopback.loopback = loopback.hasAddress = true;
    loopback.ipv4Addresses.push_back({127, 0, 0, 1});
    HostNetworkInterface test;
    test.name = "test0";
    test.up = test.running = test.hasAddress = true;
    std::istringstream addresses(list);
    std::string address;
    while (std::getline(addresses, address, ','))
    {
        std::array<uint8_t, 4> octets{};
        if (inet_pton(AF_INET, address.c_str(), octets.data()) == 1)
            test.ipv4Addresses.push_back(octets);
        else
            std::printf("error: bad address %s\n", address.c_str());
    }
    HostInterfaceList interfaces;
    interfaces.interfaces = {loopback, test};
    SetHostInterfaceLister([interfaces] { return interfaces; });
}

void PrintHosts(const MasterServerInterface& master)
{
    const std::vector<HostData>& hosts = master.GetHostList();
    std::printf("hosts %zu\n", hosts.size());
    for (const HostData& host : hosts)
    {
        std::string addresses;
        for (const std::string& address : host.ipAddresses)
            addresses += (addresses.empty() ? "" : ",") + address;
        std::printf("host %s nat %d players %d limit %d password %d port %d addresses %s comment %s id %s\n",
                    host.gameName.c_str(), host.natAssisted, host.connectedPlayers, host.playerLimit,
                    host.passwordProtected ? 1 : 0, host.port, addresses.empty() ? "~" : addresses.c_str(),
                    host.comment.empty() ? "~" : host.comment.c_str(), host.identifierText.c_str());
    }
}

// The master-server commands; false when `verb` is none of them.
bool RunMasterServerCommand(NetworkManager& manager, const std::string& verb, std::istringstream& words)
{
    MasterServerInterface* master = GetMasterServerInterfaceOrNull();
    if (verb == "interfaces")
    {
        std::string list;
        words >> list;
        InstallInterfaces(list);
        return true;
    }
    if (verb != "master" && verb != "register" && verb != "update" && verb != "query" && verb != "hosts" &&
        verb != "master-state")
        return false;
    if (!master)
    {
        std::printf("error: no master-server interface\n");
        return true;
    }
    if (verb == "master")
    {
        std::string text;
        words >> text;
        SystemAddress address;
        if (!ParseAddress(text, address))
            std::printf("error: bad address\n");
        master->SetMasterServerAddress(address);
    }
    else if (verb == "register")
    {
        std::string type, name, comment;
        words >> type >> name >> comment;
        master->RegisterHost(TextWord(type), TextWord(name), TextWord(comment));
    }
    else if (verb == "update")
    {
        master->SendHostUpdate();
    }
    else if (verb == "query")
    {
        std::string type;
        words >> type;
        master->QueryHostList(TextWord(type));
    }
    else if (verb == "hosts")
    {
        PrintHosts(*master);
    }
    else
    {
        NetworkPeer* queryPeer = master->GetQueryPeer();
        std::printf("master-state master %s facilitator %s id %d registered %d query-peer %d\n",
                    NetworkAddressToString(master->GetMasterServerAddress()).c_str(),
                    NetworkAddressToString(manager.GetFacilitatorAddress()).c_str(), master->GetHostIdentifier(),
                    master->IsRegistered() ? 1 : 0, queryPeer && queryPeer->IsActive() ? 1 : 0);
    }
    return true;
}

// Runs one command line; false at "quit".
bool RunCommand(ShellServices& shell, const NetPeerOptions& options, const std::string& line)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (verb == "quit")
        return false;
    if (!manager)
    {
        std::printf("error: no network manager\n");
        return true;
    }
    if (verb == "server")
    {
        int connections = 0;
        std::string bind, password;
        words >> connections >> bind >> password;
        ApplyPeerOptions(*manager, options);
        manager->GetPeer().SetIncomingPassword(password.data(), password.size());
        const int result = manager->InitializeServer(connections, 0, bind.c_str());
        std::printf("port %d\n", result == 0 ? static_cast<int>(manager->GetOwnPort()) : -1);
    }
    else if (verb == "connect")
    {
        std::string host, bind, password;
        int port = 0;
        words >> host >> port >> bind >> password;
        ApplyPeerOptions(*manager, options);
        manager->SetClientBindAddress(bind);
        std::printf("connect %d\n", manager->Connect(host.c_str(), static_cast<uint16_t>(port), password));
    }
    else if (verb == "frames" || verb == "waited-frames" || verb == "serve")
    {
        // serve SECONDS MS: waited frames, one after another, for that many
        // seconds of the machine's clock, then "frames N".
        int frames = 0;
        unsigned waitMs = 0;
        double seconds = 0;
        if (verb == "serve")
        {
            words >> seconds >> waitMs;
            frames = std::numeric_limits<int>::max();
        }
        else
            words >> frames >> waitMs;
        const auto servedFrom = std::chrono::steady_clock::now();
        int served = 0;
        // While it serves on its own no one reads its pipe: what it prints
        // meanwhile waits in a file, printed after.
        std::FILE* held = verb == "serve" ? std::tmpfile() : nullptr;
        const int out = held != nullptr ? dup(STDOUT_FILENO) : -1;
        if (held != nullptr)
        {
            std::fflush(stdout);
            dup2(fileno(held), STDOUT_FILENO);
        }
        for (int i = 0; i < frames; ++i, ++served)
        {
            if (verb == "serve" &&
                std::chrono::duration<double>(std::chrono::steady_clock::now() - servedFrom).count() >= seconds)
                break;
            if (verb != "frames" && manager->GetPeer().IsActive())
                if (ENetNetworkPeer* peer = EnginePeer(*manager))
                    peer->Pump(waitMs);
            // The master server's query peer answers on its own socket.
            MasterServerInterface* master = GetMasterServerInterfaceOrNull();
            auto* queryPeer = master ? dynamic_cast<ENetNetworkPeer*>(master->GetQueryPeer()) : nullptr;
            if (verb != "frames" && queryPeer && queryPeer->IsActive())
                queryPeer->Pump(waitMs);
            shell.GetController().RepaintDisplayLink();
            // A frame may replace the manager (never in these scenes).
            manager = GetNetworkManagerOrNull();
            if (!manager)
                break;
        }
        if (held != nullptr)
        {
            std::fflush(stdout);
            dup2(out, STDOUT_FILENO);
            close(out);
            std::rewind(held);
            char buffer[4096];
            for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), held)) > 0;)
                std::fwrite(buffer, 1, got, stdout);
            std::fclose(held);
        }
        if (verb == "serve")
            std::printf("frames %d\n", served + (manager ? 0 : 1));
    }
    else if (verb == "state")
    {
        const ViewIDBatchPool& pool = manager->GetBatchPool();
        std::printf("state role %d own %d players %d batches %d size %d\n", static_cast<int>(manager->GetRole()),
                    manager->GetOwnPlayer(), static_cast<int>(manager->GetPlayers().size()),
                    static_cast<int>(pool.GetReceivedBatches().size()), pool.GetBatchSize());
    }
    else if (verb == "disconnect")
    {
        manager->Disconnect(200, true);
    }
    else if (verb == "notify-quit")
    {
        NotifyPlayerQuit(true);
    }
    else if (verb == "send-groups")
    {
        unsigned long mask = 0;
        words >> mask;
        manager->SetSendGroups(static_cast<uint32_t>(mask));
    }
    else if (verb == "raw")
    {
        std::string hex;
        words >> hex;
        const std::vector<uint8_t> bytes = FromHex(hex);
        const bool client = manager->IsClient();
        const bool sent = manager->GetPeer().Send(bytes.data(), bytes.size(), PacketPriority::kHigh,
                                                  PacketReliability::kReliableOrdered, 0,
                                                  client ? manager->GetServerAddress() : SystemAddress(), !client);
        std::printf("raw %d\n", sent ? 1 : 0);
    }
    else if (RunViewCommand(*manager, verb, words) || RunCallCommand(*manager, verb, words) ||
             RunConnectionCommand(*manager, options, verb, words) || RunMasterServerCommand(*manager, verb, words))
    {
    }
    else
    {
        std::printf("error: unknown command '%s'\n", verb.c_str());
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    SetMainThreadID();
    NetPeerOptions options;
    if (!ParseNetPeerOptions(argc, argv, options))
    {
        std::fprintf(stderr, "usage: velto-netpeer --data DIR [--debug N] [--connect-attempts N] "
                             "[--connect-interval MS] [--timeout MS] [--home DIR] [--real-clock]\n");
        return 2;
    }
    if (options.home.empty())
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velto-netpeer-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return 1;
        options.home = gTemporaryHome = pattern;
    }
    SetPlayerHomeFolder(options.home);
    SetApplicationBundlePath(options.data);
    InstallPlayerHome();

    ShellServicesOptions shellOptions;
    shellOptions.data = std::filesystem::absolute(options.data).lexically_normal().string();
    shellOptions.gles = 2;
    shellOptions.clockStep = options.realClock ? 0.0 : 0.02;
    ShellServices shell(shellOptions);
    shell.Install();
    // Exits with status 1 when the engine does not start.
    shell.GetController().StartVelto();
    SetScriptLogCallback(&PrintLogEntry, false);
    // The master-server commands log through the manager before any server or connect command.
    if (NetworkManager* manager = GetNetworkManagerOrNull())
        manager->SetDebugLevel(options.debugLevel);
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line))
    {
        const bool more = RunCommand(shell, options, line);
        std::printf("ok\n");
        std::fflush(stdout);
        if (!more)
            break;
    }

    InstallPlayerShutdownHooks();
    ReleaseWebView();
    ReleaseFullScreenMovie();
    ShutdownKeyboard();
    shell.GetController().ApplicationWillTerminate();
    SetScriptLogCallback(nullptr, false);
    shell.Uninstall();
    if (!gTemporaryHome.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(gTemporaryHome, ignored);
    }
    return 0;
}
