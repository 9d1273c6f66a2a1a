using VeltoEngine;

// Logs every event of GameCenterStringEventRelay while enabled: its label,
// followed directly by the text for the events that carry one.
public class GameCenterRelayEventLogger : MonoBehaviour
{
    void OnEnable()
    {
        GameCenterStringEventRelay.OnRelay1 += LogRelay1;
        GameCenterStringEventRelay.OnRelay2 += LogRelay2;
        GameCenterStringEventRelay.OnRelay3 += LogRelay3;
        GameCenterStringEventRelay.OnRelay4 += LogRelay4;
        GameCenterStringEventRelay.OnRelay5 += LogRelay5;
        GameCenterStringEventRelay.OnRelay6 += LogRelay6;
        GameCenterStringEventRelay.OnRelay7 += LogRelay7;
        GameCenterStringEventRelay.OnRelay8 += LogRelay8;
        GameCenterStringEventRelay.OnRelay9 += LogRelay9;
        GameCenterStringEventRelay.OnRelay10 += LogRelay10;
        GameCenterStringEventRelay.OnRelay11 += LogRelay11;
        GameCenterStringEventRelay.OnRelay12 += LogRelay12;
        GameCenterStringEventRelay.OnRelay13 += LogRelay13;
    }

    void OnDisable()
    {
        GameCenterStringEventRelay.OnRelay1 -= LogRelay1;
        GameCenterStringEventRelay.OnRelay2 -= LogRelay2;
        GameCenterStringEventRelay.OnRelay3 -= LogRelay3;
        GameCenterStringEventRelay.OnRelay4 -= LogRelay4;
        GameCenterStringEventRelay.OnRelay5 -= LogRelay5;
        GameCenterStringEventRelay.OnRelay6 -= LogRelay6;
        GameCenterStringEventRelay.OnRelay7 -= LogRelay7;
        GameCenterStringEventRelay.OnRelay8 -= LogRelay8;
        GameCenterStringEventRelay.OnRelay9 -= LogRelay9;
        GameCenterStringEventRelay.OnRelay10 -= LogRelay10;
        GameCenterStringEventRelay.OnRelay11 -= LogRelay11;
        GameCenterStringEventRelay.OnRelay12 -= LogRelay12;
        GameCenterStringEventRelay.OnRelay13 -= LogRelay13;
    }

    private void LogRelay1()
    {
        Debug.Log("relay1");
    }

    private void LogRelay2(string text)
    {
        Debug.Log("relay2: " + text);
    }

    private void LogRelay3()
    {
        Debug.Log("relay3");
    }

    private void LogRelay4()
    {
        Debug.Log("relay4");
    }

    private void LogRelay5()
    {
        Debug.Log("relay5");
    }

    private void LogRelay6()
    {
        Debug.Log("relay6");
    }

    private void LogRelay7(string text)
    {
        Debug.Log("relay7: " + text);
    }

    private void LogRelay8()
    {
        Debug.Log("relay8");
    }

    private void LogRelay9(string text)
    {
        Debug.Log("relay9: " + text);
    }

    private void LogRelay10(string text)
    {
        Debug.Log("relay10: " + text);
    }

    private void LogRelay11(string text)
    {
        Debug.Log("relay11: " + text);
    }

    private void LogRelay12(string text)
    {
        Debug.Log("relay12: " + text);
    }

    private void LogRelay13(string text)
    {
        Debug.Log("relay13: " + text);
    }
}
