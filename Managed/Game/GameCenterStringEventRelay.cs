using VeltoEngine;

// A second receiving end of the same shape as GameCenterManager, for native
// messages whose text needs no conversion: each of its receivers raises one of
// thirteen class-wide events, with the text or without it. No native
// component of this program sends to it; a companion that does names the
// receivers below.
public class GameCenterStringEventRelay : MonoBehaviour
{
    private static readonly object s_Lock = new object();
    private static GameCenterHandler s_Relay1;
    private static GameCenterTextHandler s_Relay2;
    private static GameCenterHandler s_Relay3;
    private static GameCenterHandler s_Relay4;
    private static GameCenterHandler s_Relay5;
    private static GameCenterHandler s_Relay6;
    private static GameCenterTextHandler s_Relay7;
    private static GameCenterHandler s_Relay8;
    private static GameCenterTextHandler s_Relay9;
    private static GameCenterTextHandler s_Relay10;
    private static GameCenterTextHandler s_Relay11;
    private static GameCenterTextHandler s_Relay12;
    private static GameCenterTextHandler s_Relay13;

    public static event GameCenterHandler OnRelay1
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_Relay1, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_Relay1, value); }
    }

    public static event GameCenterTextHandler OnRelay2
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_Relay2, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_Relay2, value); }
    }

    public static event GameCenterHandler OnRelay3
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_Relay3, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_Relay3, value); }
    }

    public static event GameCenterHandler OnRelay4
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_Relay4, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_Relay4, value); }
    }

    public static event GameCenterHandler OnRelay5
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_Relay5, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_Relay5, value); }
    }

    public static event GameCenterHandler OnRelay6
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_Relay6, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_Relay6, value); }
    }

    public static event GameCenterTextHandler OnRelay7
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_Relay7, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_Relay7, value); }
    }

    public static event GameCenterHandler OnRelay8
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_Relay8, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_Relay8, value); }
    }

    public static event GameCenterTextHandler OnRelay9
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_Relay9, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_Relay9, value); }
    }

    public static event GameCenterTextHandler OnRelay10
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_Relay10, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_Relay10, value); }
    }

    public static event GameCenterTextHandler OnRelay11
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_Relay11, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_Relay11, value); }
    }

    public static event GameCenterTextHandler OnRelay12
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_Relay12, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_Relay12, value); }
    }

    public static event GameCenterTextHandler OnRelay13
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_Relay13, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_Relay13, value); }
    }

    void Awake()
    {
        gameObject.name = GetType().Name;
        DontDestroyOnLoad(this);
    }

    private static void Raise(GameCenterHandler handlers)
    {
        if (handlers != null)
            handlers();
    }

    private static void Raise(GameCenterTextHandler handlers, string text)
    {
        if (handlers != null)
            handlers(text);
    }

    public void relay1(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_Relay1));
    }

    public void relay2(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_Relay2), text);
    }

    public void relay3(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_Relay3));
    }

    public void relay4(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_Relay4));
    }

    public void relay5(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_Relay5));
    }

    public void relay6(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_Relay6));
    }

    public void relay7(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_Relay7), text);
    }

    public void relay8(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_Relay8));
    }

    public void relay9(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_Relay9), text);
    }

    public void relay10(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_Relay10), text);
    }

    public void relay11(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_Relay11), text);
    }

    public void relay12(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_Relay12), text);
    }

    public void relay13(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_Relay13), text);
    }
}
