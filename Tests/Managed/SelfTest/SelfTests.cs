using System;
using System.Collections;
using VeltoEngine;
using VeltoTesting;

// The runner checking itself: two tests pass and eight fail, each for its own
// reason. Tests/Managed/CMakeLists.txt holds the run's report to the failure
// messages, and to the file and line of the lines marked "reported line".
public class SelfTests
{
    [Test]
    public void Passes()
    {
        Check.Equal(4, 2 + 2);
    }

    [Test]
    public void FailsACheck()
    {
        Check.Equal(5, 2 + 2, "the sum"); // reported line: check
    }

    [Test]
    public void Throws()
    {
        throw new InvalidOperationException("thrown by the test"); // reported line: throw
    }

    [Test]
    public void LogsAnErrorItDidNotDeclare()
    {
        TestCalls.Log(1, "an error nobody declared");
    }

    // Entries of another severity or another text do not answer the declaration.
    [Test]
    public void DeclaresALogEntryThatNeverComes()
    {
        ExpectLog.Entry(LogSeverity.Warning, "a warning that never comes");
        TestCalls.Log(4, "a warning that never comes");
        TestCalls.Log(0x200, "a warning that never comes, nearly");
    }

    [Test]
    public IEnumerator AsksToQuitAndYields()
    {
        TestCalls.SetQuitRequested(true);
        yield return null;
        Check.Fail("the runner ends a test that asks to quit before the frame");
    }

    [Test]
    public IEnumerator SeesExactlyTheFramesItYields()
    {
        int before = UpdateCounter.Updates;
        yield return 3;
        Check.Equal(before + 3, UpdateCounter.Updates, "the scene script's Updates");
    }

    // The engine catches what its own calls into scripts throw and logs it:
    // the runner sees these only as log entries.
    [Test]
    public IEnumerator ABehaviourThrowsInUpdate()
    {
        new GameObject("throws in Update").AddComponent<ThrowsInUpdate>();
        yield return null;
    }

    [Test]
    public IEnumerator ACheckFailsInACoroutine()
    {
        CoroutineHost host = new GameObject("coroutine host").AddComponent<CoroutineHost>();
        host.StartCoroutine(FailsInItsSecondStep());
        yield return 2;
    }

    private static IEnumerator FailsInItsSecondStep()
    {
        yield return null;
        Check.Equal(5, 2 + 2, "the sum in a coroutine"); // reported line: coroutine
    }
}

// Update does more than throw: the runtime inlines a method that only throws
// into its calling wrapper, and the trace then names no line at all.
public class ThrowsInUpdate : MonoBehaviour
{
    private int m_Updates;

    void Update()
    {
        m_Updates++;
        throw new InvalidOperationException("thrown in Update"); // reported line: update
    }
}

public class CoroutineHost : MonoBehaviour
{
}

// Nothing can give T, so the test cannot run: the runner says so.
public class GenericSelfTests<T>
{
    [Test]
    public void InAGenericClass()
    {
    }
}
