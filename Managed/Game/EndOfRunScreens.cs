using System.Collections;
using VeltoEngine;

// The screens that take over after a crash or at the finish, and the
// follow camera of a run. The controller hands them the bike (and, after a
// crash, the transform the camera frames); what they show comes with the
// end-of-run display.
public class CrashScreen : MonoBehaviour
{
    public AudioClip music;
    public AudioClip[] crashClips;
    public Component continueButton;
    public BikeBodyController bike;
    public Transform cameraTarget;
}

public class FinishScreen : MonoBehaviour
{
    public AudioClip music;
    public AudioClip[] finishClips;
    public Camera mainCamera;
    public Transform boardTransform;
    public BikeBodyController bike;
}

public static class FollowCamera
{
    // Places the camera beside the bike; following it comes with the
    // end-of-run display.
    public static IEnumerator FixedStepFollowRoutine(InGameController controller)
    {
        controller.PlaceCamera();
        yield break;
    }
}
