using System.Collections;
using VeltoEngine;
using VeltoTesting;

using Object = VeltoEngine.Object;

// A manager kept across a level load takes the new scene's main camera,
// drops its input lock and closes the keyboard of a focus object the load
// took away. Loads another level: run as an entry of its own.
public class UIManagerAcrossLevels
{
    [Test]
    public IEnumerator ALoadRefillsCamerasUnlocksAndClosesTheKeyboard()
    {
        Camera camera = UIScene.PixelCamera("camera before the load");
        Camera kept = UIScene.PixelCamera("kept camera");
        Object.DontDestroyOnLoad(kept.gameObject);
        UIRecorder field = UIScene.Recorder("field before the load", 100, 200);
        field.takesFocus = true;
        field.text = "abc";
        UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, camera, kept);
        Object.DontDestroyOnLoad(manager.gameObject);
        Check.True(manager.rayPointerCamera == camera, "the ray camera from the first entry");
        UIScene.Touch(0, TouchPhase.Began, 100, 200);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Ended, 100, 200);
        yield return 1;
        Check.True(object.ReferenceEquals(field, manager.KeyFocusObject), "the field has the focus");
        manager.PushInputLock();
        manager.PushInputLock();

        Application.LoadLevel("sprite-ui-fields");
        yield return 1;
        Camera main = Camera.main;
        Check.True(main != null, "the level's main camera");
        Check.True(manager.uiCameraList[0].camera == main, "the emptied entry takes it");
        Check.True(manager.uiCameraList[1].camera == kept, "a kept camera stays");
        Check.True(manager.rayPointerCamera == main, "the ray camera too");
        Check.True(manager.GetPointer(0, 0).camera == main, "and the entry's records");
        Check.Equal(0, manager.LockCount, "no lock");
        Check.False(manager.inputLocked, "unlocked");
        Check.True(manager.KeyFocusObject == null || !UIObjects.Exists(manager.KeyFocusObject), "no focus left");
        KeyboardView view;
        string placeholder, text;
        Check.False(MathTestCalls.GetKeyboardView(out view, out placeholder, out text) && view.active != 0,
                    "the keyboard closed");
        Check.Equal("take", string.Join(" ", field.calls.ToArray()), "the gone field is not called");
        Object.Destroy(manager.gameObject);
        Object.Destroy(kept.gameObject);
    }
}
