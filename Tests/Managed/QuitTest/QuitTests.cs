using System.Collections;
using VeltoTesting;

// A script that asks to quit in the middle of a frame, where the player ends
// the process: the run must end as a failure, not with status 0.
public class QuitTests
{
    [Test]
    public IEnumerator AScriptQuitsDuringAFrame()
    {
        UpdateCounter.QuitOnNextUpdate = true;
        yield return null;
        Check.Fail("not reached: the frame ends the process");
    }
}
