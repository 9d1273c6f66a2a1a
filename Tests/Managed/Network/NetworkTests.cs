using System;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// A script serializing its state with both parameters. What it saw of each
// call is kept in static fields, the stream too, so a test can look at it
// after the call.
public class TwoParameterState : MonoBehaviour
{
    public static int calls;
    public static BitStream lastStream;
    public static bool sawPacker;
    public static bool sawReading;
    public static NetworkMessageInfo lastInfo;
    public static bool write;
    public static int value;
    public static bool throwAfter;

    public static void Reset()
    {
        calls = 0;
        lastStream = null;
        sawPacker = false;
        sawReading = false;
        lastInfo = new NetworkMessageInfo();
        write = false;
        value = 0;
        throwAfter = false;
    }

    void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
    {
        ++calls;
        lastStream = stream;
        sawPacker = NetworkTestCalls.IsCurrentPacker(stream);
        sawReading = NetworkTestCalls.IsReading(stream);
        lastInfo = info;
        if (write || sawReading)
            NetworkTestCalls.SerializeInt(stream, ref value);
        if (throwAfter)
            throw new InvalidOperationException("thrown while serializing");
    }
}

// The same with the stream alone.
public class OneParameterState : MonoBehaviour
{
    public static int calls;
    public static bool sawPacker;
    public static int value;

    void OnSerializeNetworkView(BitStream stream)
    {
        ++calls;
        sawPacker = NetworkTestCalls.IsCurrentPacker(stream);
        NetworkTestCalls.SerializeInt(stream, ref value);
    }
}

// Receives the network manager's messages with their typed parameters.
public class ConnectionListener : MonoBehaviour
{
    public static int connected;
    public static NetworkPlayer player;
    public static int failed;
    public static NetworkConnectionError error;

    void OnPlayerConnected(NetworkPlayer newPlayer)
    {
        ++connected;
        player = newPlayer;
    }

    void OnFailedToConnect(NetworkConnectionError why)
    {
        ++failed;
        error = why;
    }
}

// A script's state serialization as a network view runs it, and the types
// networking hands to scripts.
public class NetworkTests
{
    private static T Script<T>(string name) where T : MonoBehaviour
    {
        return new GameObject(name).AddComponent<T>();
    }

    [Test]
    public void SendingGivesTheScriptALinkedStreamAndTheSendersInfo()
    {
        TwoParameterState.Reset();
        TwoParameterState script = Script<TwoParameterState>("Sender");
        TwoParameterState.write = true;
        TwoParameterState.value = 1234;
        bool changed = NetworkTestCalls.SerializeScriptState(script, false, 99.0, 5, 2, 7, 1);
        Check.True(changed, "the script wrote a value");
        Check.Equal(1, TwoParameterState.calls, "calls");
        Check.True(TwoParameterState.sawPacker, "the stream drove the packer during the call");
        Check.False(TwoParameterState.sawReading, "a sending stream");
        // Sending: no time stamp and no sender, whatever the view had; the view's ID.
        Check.Equal(-1.0, TwoParameterState.lastInfo.timestamp, "timestamp");
        Check.Equal("-1", TwoParameterState.lastInfo.sender.ToString(), "sender");
        Check.Equal("SceneID: 7 Level Prefix: 2", TwoParameterState.lastInfo.viewID.ToString(), "view ID");
        Check.Equal(0L, NetworkTestCalls.StreamField(TwoParameterState.lastStream), "unlinked after the call");

        // Receiving reads it back and sees the packet's info.
        TwoParameterState.write = false;
        TwoParameterState.value = 0;
        NetworkTestCalls.SerializeScriptState(script, true, 12.5, 3, 0, 40, 0);
        Check.Equal(2, TwoParameterState.calls, "calls");
        Check.True(TwoParameterState.sawReading, "a receiving stream");
        Check.Equal(1234, TwoParameterState.value, "the value read");
        Check.Equal(12.5, TwoParameterState.lastInfo.timestamp, "timestamp");
        Check.Equal("3", TwoParameterState.lastInfo.sender.ToString(), "sender");
        Check.Equal("AllocatedID: 40", TwoParameterState.lastInfo.viewID.ToString(), "view ID");
        Check.Equal(0L, NetworkTestCalls.StreamField(TwoParameterState.lastStream), "unlinked after the call");
        Object.DestroyImmediate(script.gameObject);
    }

    [Test]
    public void AOneParameterMethodGetsTheStreamAlone()
    {
        OneParameterState.calls = 0;
        OneParameterState.value = 77;
        OneParameterState script = Script<OneParameterState>("Stream only");
        Check.True(NetworkTestCalls.SerializeScriptState(script, false, -1.0, -1, 0, 3, 0), "changed");
        Check.Equal(1, OneParameterState.calls, "calls");
        Check.True(OneParameterState.sawPacker, "linked stream");
        OneParameterState.value = 0;
        NetworkTestCalls.SerializeScriptState(script, true, 1.0, 2, 0, 3, 0);
        Check.Equal(77, OneParameterState.value, "read back");
        Object.DestroyImmediate(script.gameObject);
    }

    [Test]
    public void AThrowingScriptIsLoggedOnceAndItsStreamIsUnlinked()
    {
        TwoParameterState.Reset();
        TwoParameterState script = Script<TwoParameterState>("Thrower");
        TwoParameterState.throwAfter = true;
        ExpectLog.Entry(LogSeverity.Exception, "InvalidOperationException: thrown while serializing");
        bool changed = NetworkTestCalls.SerializeScriptState(script, false, -1.0, -1, 0, 1, 1);
        Check.False(changed, "nothing written before the throw");
        Check.True(TwoParameterState.sawPacker, "linked during the call");
        Check.True(TwoParameterState.lastStream != null, "the script kept its stream");
        Check.Equal(0L, NetworkTestCalls.StreamField(TwoParameterState.lastStream), "unlinked after the throw");
        Object.DestroyImmediate(script.gameObject);
    }

    [Test]
    public void AnInactiveObjectsScriptIsNotCalledAndNothingWrittenIsNoChange()
    {
        TwoParameterState.Reset();
        TwoParameterState script = Script<TwoParameterState>("Quiet");
        Check.False(NetworkTestCalls.SerializeScriptState(script, false, -1.0, -1, 0, 1, 1), "wrote nothing");
        Check.Equal(1, TwoParameterState.calls, "called on an active object");

        script.gameObject.SetActiveRecursively(false);
        TwoParameterState.write = true;
        Check.False(NetworkTestCalls.SerializeScriptState(script, false, -1.0, -1, 0, 1, 1), "not called");
        Check.Equal(1, TwoParameterState.calls, "not called on an inactive object");
        Object.DestroyImmediate(script.gameObject);
    }

    [Test]
    public void ConnectionMessagesReachTypedParametersAsTheirInts()
    {
        ConnectionListener.connected = 0;
        ConnectionListener.failed = 0;
        ConnectionListener listener = Script<ConnectionListener>("Listener");
        NetworkTestCalls.SendIntMessage("OnPlayerConnected", 7);
        NetworkTestCalls.SendIntMessage("OnFailedToConnect", 15);
        Check.Equal(1, ConnectionListener.connected, "OnPlayerConnected calls");
        Check.Equal("7", ConnectionListener.player.ToString(), "player");
        Check.Equal(1, ConnectionListener.failed, "OnFailedToConnect calls");
        Check.Equal(NetworkConnectionError.ConnectionFailed, ConnectionListener.error, "error");
        Check.Equal(15, (int)ConnectionListener.error, "error number");
        Object.DestroyImmediate(listener.gameObject);
    }

    [Test]
    public void TheValueTypesCompareByTheirFields()
    {
        Check.True(NetworkViewID.unassigned == new NetworkViewID(), "unassigned is all zero");
        Check.Equal("AllocatedID: 0", NetworkViewID.unassigned.ToString(), "unassigned text");
        Check.Equal(4, System.Runtime.InteropServices.Marshal.SizeOf(typeof(NetworkPlayer)), "player size");
        Check.Equal(12, System.Runtime.InteropServices.Marshal.SizeOf(typeof(NetworkViewID)), "view ID size");
        Check.Equal(24, System.Runtime.InteropServices.Marshal.SizeOf(typeof(NetworkMessageInfo)), "info size");
    }
}
