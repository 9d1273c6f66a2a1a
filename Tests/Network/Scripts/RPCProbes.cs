using System.Collections;
using VeltoEngine;

// Remote calls the two-engine tests send to "RPC Target"; each logs what
// arrived, so the tests read the arguments from the log.
public class RPCReceiver : MonoBehaviour
{
    [RPC]
    void Greet(string text, int number, Vector3 point, NetworkMessageInfo info)
    {
        Debug.Log("[rpc] Greet " + (text == null ? "(null)" : text) + " " + number + " " + point.x + " " + point.y + " " +
                  point.z + " sender " + info.sender + " view " + info.viewID + " time " +
                  ((long)(info.timestamp * 1000.0)));
    }

    [RPC]
    void Bytes(byte[] data)
    {
        // Long arrays (the attack tests' floods) log their length alone.
        string hex = data.Length > 64 ? "..." : "";
        if (data.Length <= 64)
            foreach (byte b in data)
                hex += b.ToString("X2");
        Debug.Log("[rpc] Bytes " + data.Length + " " + hex);
    }

    [RPC]
    void InfoOnly(NetworkMessageInfo info)
    {
        Debug.Log("[rpc] InfoOnly sender " + info.sender);
    }

    [RPC]
    IEnumerator Later()
    {
        Debug.Log("[rpc] Later started");
        yield return null;
        Debug.Log("[rpc] Later resumed");
    }

    // Not marked: peers may not call it, though its parameters would match.
    void Unmarked(string text)
    {
        Debug.Log("[rpc] Unmarked ran " + text);
    }

    [RPC]
    void Pair(string text, int number)
    {
        Debug.Log("[rpc] Pair " + text + " " + number);
    }

    [RPC]
    void Throws()
    {
        throw new System.InvalidOperationException("thrown by a remote call");
    }

    [RPC]
    void Count(int number, NetworkMessageInfo info)
    {
        Debug.Log("[rpc] Count " + number + " sender " + info.sender + " time " + ((long)(info.timestamp * 1000.0)));
    }

    // The dispatch benchmark's call, and its direct form.
    public int benchCalls;

    [RPC]
    public void Bench(int number, float value, Vector3 point)
    {
        benchCalls += number;
    }
}

// Beside RPCReceiver on "RPC Target": takes a Pair the receiver refused.
public class RPCFallback : MonoBehaviour
{
    // Registers the name with the kit; never reached, since the receiver's
    // unmarked method of that name comes first and refuses the call.
    [RPC]
    void Unmarked(string text)
    {
        Debug.Log("[rpc] fallback Unmarked ran " + text);
    }

    [RPC]
    void Pair(string text)
    {
        Debug.Log("[rpc] fallback Pair " + text);
    }
}

// On both game objects of the network prefab.
public class InstantiateProbe : MonoBehaviour
{
    void OnNetworkInstantiate(NetworkMessageInfo info)
    {
        Debug.Log("[rpc] OnNetworkInstantiate " + gameObject.name + " sender " + info.sender);
    }
}
