using System;
using System.Runtime.InteropServices;

// The values networking hands to scripts. The engine finds the classes by
// name; the value types have the engine's own layouts, so they are copied to
// and from native records as they are.
namespace VeltoEngine
{
    // A player number: the server counts clients from 1; -1 means none.
    [StructLayout(LayoutKind.Sequential)]
    public struct NetworkPlayer
    {
        internal int m_Index;

        internal NetworkPlayer(int index)
        {
            m_Index = index;
        }

        public static bool operator ==(NetworkPlayer a, NetworkPlayer b)
        {
            return a.m_Index == b.m_Index;
        }

        public static bool operator !=(NetworkPlayer a, NetworkPlayer b)
        {
            return a.m_Index != b.m_Index;
        }

        public override bool Equals(object other)
        {
            return other is NetworkPlayer && this == (NetworkPlayer)other;
        }

        public override int GetHashCode()
        {
            return m_Index;
        }

        public override string ToString()
        {
            return m_Index.ToString();
        }
    }

    // Names a network view: a scene ID (type 1) with the level prefix of its
    // level, or an allocated ID (type 0). All zero means unassigned.
    [StructLayout(LayoutKind.Sequential)]
    public struct NetworkViewID
    {
        internal uint m_LevelPrefix;
        internal uint m_ID;
        internal uint m_Type;

        public static NetworkViewID unassigned
        {
            get { return new NetworkViewID(); }
        }

        public static bool operator ==(NetworkViewID a, NetworkViewID b)
        {
            return a.m_LevelPrefix == b.m_LevelPrefix && a.m_ID == b.m_ID && a.m_Type == b.m_Type;
        }

        public static bool operator !=(NetworkViewID a, NetworkViewID b)
        {
            return !(a == b);
        }

        public override bool Equals(object other)
        {
            return other is NetworkViewID && this == (NetworkViewID)other;
        }

        public override int GetHashCode()
        {
            return (int)(m_ID ^ (m_LevelPrefix << 16) ^ (m_Type << 31));
        }

        // The text the engine's log lines show.
        public override string ToString()
        {
            if (m_Type == 1)
                return "SceneID: " + m_ID + " Level Prefix: " + m_LevelPrefix;
            return "AllocatedID: " + (int)m_ID;
        }
    }

    // What came with a message: its time stamp in seconds (-1 without one),
    // its sender (-1 when unknown) and the view it is for.
    [StructLayout(LayoutKind.Sequential)]
    public struct NetworkMessageInfo
    {
        internal double m_TimeStamp;
        internal NetworkPlayer m_Sender;
        internal NetworkViewID m_ViewID;

        public double timestamp
        {
            get { return m_TimeStamp; }
        }

        public NetworkPlayer sender
        {
            get { return m_Sender; }
        }

        public NetworkViewID viewID
        {
            get { return m_ViewID; }
        }
    }

    // The stream a view's state is written to or read from. The engine makes
    // one for each call and links it to its packer only for that call.
    public sealed class BitStream
    {
        internal IntPtr m_Ptr;

        internal BitStream()
        {
        }
    }

    // Marks a script method that peers may call by name.
    [AttributeUsage(AttributeTargets.Method, AllowMultiple = false)]
    public sealed class RPC : Attribute
    {
    }

    // One host of a master-server query result.
    public sealed class HostData
    {
        internal int m_Nat;
        internal string m_GameType;
        internal string m_GameName;
        internal int m_ConnectedPlayers;
        internal int m_PlayerLimit;
        internal string[] m_IP;
        internal int m_Port;
        internal bool m_PasswordProtected;
        internal string m_Comment;
        internal string m_Identifier;

        public bool useNat
        {
            get { return m_Nat != 0; }
            set { m_Nat = value ? 1 : 0; }
        }

        public string gameType
        {
            get { return m_GameType; }
            set { m_GameType = value; }
        }

        public string gameName
        {
            get { return m_GameName; }
            set { m_GameName = value; }
        }

        public int connectedPlayers
        {
            get { return m_ConnectedPlayers; }
            set { m_ConnectedPlayers = value; }
        }

        public int playerLimit
        {
            get { return m_PlayerLimit; }
            set { m_PlayerLimit = value; }
        }

        public string[] ip
        {
            get { return m_IP; }
            set { m_IP = value; }
        }

        public int port
        {
            get { return m_Port; }
            set { m_Port = value; }
        }

        public bool passwordProtected
        {
            get { return m_PasswordProtected; }
            set { m_PasswordProtected = value; }
        }

        public string comment
        {
            get { return m_Comment; }
            set { m_Comment = value; }
        }

        // The text the master server keeps for this host.
        public string identifier
        {
            get { return m_Identifier; }
            set { m_Identifier = value; }
        }
    }

    // Why a connection ended ("OnDisconnectedFromServer",
    // "OnDisconnectedFromMasterServer"): the networking kit's own numbers.
    public enum NetworkDisconnection
    {
        Disconnected = 19,
        LostConnection = 20,
    }

    // Why a connection could not be made ("OnFailedToConnect",
    // "OnFailedToConnectToMasterServer"): the kit's numbers, and the
    // engine's own failures below zero.
    public enum NetworkConnectionError
    {
        InternalConnectFailed = -5,
        ConnectCallFailed = -3,
        PeerStartFailed = -2,
        NoError = 0,
        ConnectionFailed = 15,
        AlreadyConnected = 16,
        NoFreeConnections = 18,
        PublicKeyMismatch = 21,
        Banned = 22,
        InvalidPassword = 23,
        NATTargetNotConnected = 69,
        NATTargetConnectionLost = 71,
        NATPunchthroughFailed = 73,
    }

    // What happened at the master server ("OnMasterServerEvent").
    public enum MasterServerEvent
    {
        RegistrationFailedGameType = 0,
        RegistrationFailedGameName = 1,
        RegistrationFailedNoServer = 2,
        RegistrationSucceeded = 3,
        HostListReceived = 4,
    }
}
