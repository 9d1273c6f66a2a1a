using VeltoEngine;

// Managed half of the remote-call dispatch benchmark: the method both sides
// call, counting what it was given so that the two sides can be compared.
public class RPCBenchTarget : MonoBehaviour
{
    public static int calls;
    public static float sum;

    [RPC]
    public void Bench(int number, float value, Vector3 point)
    {
        calls += number;
        sum += value + point.x + point.y + point.z;
    }

    public static int Calls()
    {
        return calls;
    }
}
