using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only calls of the networking tests (Tests/Managed/NetworkTestCalls.cpp).
    public static class NetworkTestCalls
    {
        // Runs the behaviour's state serialization as a network view would:
        // sending writes into a new stream, receiving reads what the last
        // sending call wrote. The info is the test's. Answers the changed flag.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool SerializeScriptState(MonoBehaviour behaviour, bool receiving, double timestamp,
                                                       int sender, uint levelPrefix, uint id, uint type);

        // The stream's native field; 0 when it is linked to nothing.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern long StreamField(BitStream stream);

        // Whether the stream drives the packer of the call under way.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsCurrentPacker(BitStream stream);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsReading(BitStream stream);

        // An int through the stream's packer: written, or overwritten when reading.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SerializeInt(BitStream stream, ref int value);

        // The engine message of that name to every active game object, with an int.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SendIntMessage(string message, int value);
    }
}
