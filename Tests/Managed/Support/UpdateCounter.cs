using VeltoEngine;

namespace VeltoTesting
{
    // The one script of every test folder's first scene: counts its Updates,
    // so a test sees exactly how many engine frames ran.
    public class UpdateCounter : MonoBehaviour
    {
        public static int Updates;
        public static UpdateCounter Instance;
        // Read in Awake, which runs inside engine start-up: the test-only
        // calls are there before any script runs.
        public static double ClockStepAtAwake;
        // Set by a test: the next Update asks the player to quit, as a script
        // quitting in the middle of a frame does.
        public static bool QuitOnNextUpdate;

        void Awake()
        {
            Instance = this;
            ClockStepAtAwake = TestCalls.GetClockStep();
        }

        void Update()
        {
            ++Updates;
            if (QuitOnNextUpdate)
                TestCalls.SetQuitRequested(true);
        }
    }
}
