using VeltoEngine;

// Logs every network message the engine sends to scripts, with its argument
// as an integer, so the two-engine tests read them from the log.
public class NetMessageLog : MonoBehaviour
{
    void OnServerInitialized(NetworkPlayer player)
    {
        Debug.Log("[net] OnServerInitialized " + player);
    }

    void OnPlayerConnected(NetworkPlayer player)
    {
        Debug.Log("[net] OnPlayerConnected " + player);
    }

    void OnConnectedToServer()
    {
        Debug.Log("[net] OnConnectedToServer");
    }

    void OnPlayerDisconnected(NetworkPlayer player)
    {
        Debug.Log("[net] OnPlayerDisconnected " + player);
    }

    void OnDisconnectedFromServer(NetworkDisconnection reason)
    {
        Debug.Log("[net] OnDisconnectedFromServer " + (int)reason);
    }

    void OnFailedToConnect(NetworkConnectionError error)
    {
        Debug.Log("[net] OnFailedToConnect " + (int)error);
    }

    void OnFailedToConnectToMasterServer(NetworkConnectionError error)
    {
        Debug.Log("[net] OnFailedToConnectToMasterServer " + (int)error);
    }

    void OnDisconnectedFromMasterServer(NetworkDisconnection reason)
    {
        Debug.Log("[net] OnDisconnectedFromMasterServer " + (int)reason);
    }

    void OnMasterServerEvent(MasterServerEvent masterServerEvent)
    {
        Debug.Log("[net] OnMasterServerEvent " + (int)masterServerEvent);
    }
}
