using System;
using System.Collections;
using VeltoTesting;

// The runner checking itself: two tests pass and five fail, each for its own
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
}
