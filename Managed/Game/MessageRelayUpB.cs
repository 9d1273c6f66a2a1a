using VeltoEngine;

// A button action that passes a message with an argument up the parents.
public class MessageRelayUpB : MonoBehaviour
{
    public string methodName;
    public object argument;

    public void Relay()
    {
        SendMessageUpwards(methodName, argument, SendMessageOptions.DontRequireReceiver);
    }
}
