using System;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Preferences, resources by path, text assets, the screen, device facts,
// tracked references, touch records and bundle requests. The data folder's
// Resources entries come from the entry's velto-data options
// (Tests/Managed/CMakeLists.txt); their text files are in Services/Fixtures.

public class PreferenceTests
{
    // Each row writes one key and reads it back both ways: a key answers only
    // as the type it was last written as.
    [Test]
    public void AKeyAnswersAsTheTypeItWasLastWritten()
    {
        PlayerPrefs.SetFloat("k", 1.5f);
        Check.Equal(7, PlayerPrefs.GetInt("k", 7), "a float read as an int");
        Check.Equal(1.5f, PlayerPrefs.GetFloat("k", 0.0f), "the float");

        PlayerPrefs.SetInt("n", 3);
        Check.Equal(2.5f, PlayerPrefs.GetFloat("n", 2.5f), "an int read as a float");
        Check.Equal(3, PlayerPrefs.GetInt("n", 9), "the int");

        PlayerPrefs.SetInt("k", -4);
        Check.Equal(-4, PlayerPrefs.GetInt("k"), "rewritten as an int");
        Check.Equal(0.25f, PlayerPrefs.GetFloat("k", 0.25f), "the float it replaced");

        PlayerPrefs.SetInt("Case", 1);
        Check.Equal(5, PlayerPrefs.GetInt("case", 5), "keys keep their case");

        Check.Equal(0, PlayerPrefs.GetInt("missing"), "a missing int");
        Check.BitsEqual(0.0f, PlayerPrefs.GetFloat("missing"), "a missing float");
        Check.Equal(9, PlayerPrefs.GetInt("missing", 9), "a missing int with a default");
        Check.Equal(-1.25f, PlayerPrefs.GetFloat("missing", -1.25f), "a missing float with a default");
    }

    // Save writes the store to the player home's file, keys as UTF-8 and
    // floats as their bits.
    [Test]
    public void SaveWritesTheValuesToTheFile()
    {
        PlayerPrefs.SetInt("größe", 12);
        PlayerPrefs.SetFloat("saved float", 1.5f);
        Check.False(ServicesTestCalls.ReadPreferencesFile().Contains("größe"), "written before Save");
        PlayerPrefs.Save();
        string file = ServicesTestCalls.ReadPreferencesFile();
        Check.True(file.Contains("int\tgröße\t12\n"), "the int's line in: " + file);
        Check.True(file.Contains("float\tsaved float\t0x3FC00000\n"), "the float's line in: " + file);
    }
}

public class ResourceTests
{
    // Registered by the builder as "Fixtures/Greeting", stored in lower case.
    [Test]
    public void APathFindsItsEntryWhateverTheCaseOfItsLetters()
    {
        foreach (string path in new[] { "Fixtures/Greeting", "fixtures/greeting", "FIXTURES/GREETING" })
        {
            TextAsset asset = Resources.Load(path, typeof(TextAsset)) as TextAsset;
            Check.True(asset != null, path);
            Check.Equal("Hello, resources", asset.text, path);
        }
        Check.True(Resources.Load("Fixtures/Greeting", typeof(Object)) is TextAsset, "a base class fits");
        Check.Equal(null, Resources.Load("Fixtures/Greeting", typeof(Transform)), "a class the entry is not");
        Check.Equal(null, Resources.Load("Fixtures/Nothing", typeof(TextAsset)), "a path without entries");
        Check.Equal(null, Resources.Load(null, typeof(TextAsset)), "a null path");
    }

    [Test]
    public void AStoredGameObjectGivesItsComponentOfTheType()
    {
        Transform transform = Resources.Load("Stored/Holder", typeof(Transform)) as Transform;
        Check.True(transform != null, "the component");
        Check.Equal("Holder", transform.gameObject.name);
        GameObject holder = Resources.Load("Stored/Holder", typeof(GameObject)) as GameObject;
        Check.True(holder == transform.gameObject, "the game object itself");
        Check.Equal(null, Resources.Load("Stored/Holder", typeof(Camera)), "a component it does not have");
    }

    // "Shared/Twice" holds a game object, then a text asset.
    [Test]
    public void TheFirstEntryOfTheTypeWinsAmongEntriesOfOnePath()
    {
        Check.True(Resources.Load("Shared/Twice", typeof(TextAsset)) is TextAsset, "the second entry");
        Check.Equal("the second entry", ((TextAsset)Resources.Load("Shared/Twice", typeof(TextAsset))).text);
        Check.True(Resources.Load("Shared/Twice", typeof(GameObject)) is GameObject, "the first entry");
        Check.True(Resources.Load("Shared/Twice", typeof(Object)) is GameObject, "both fit: the first");
    }

    [Test]
    public void ANullTypeRaises()
    {
        Check.Throws<NullReferenceException>("", () => Resources.Load("Fixtures/Greeting", null));
    }
}

public class TextAssetTests
{
    [Test]
    public void TheTextIsEmptyForBytesThatAreNotUTF8AndEndsAtAZeroByte()
    {
        TextAsset notUTF8 = (TextAsset)Resources.Load("Texts/NotUTF8", typeof(TextAsset));
        Check.Equal("", notUTF8.text, "Latin-1 bytes");
        TextAsset zeroByte = (TextAsset)Resources.Load("Texts/ZeroByte", typeof(TextAsset));
        Check.Equal("before", zeroByte.text, "text with a zero byte");
        Check.Equal(zeroByte.text, zeroByte.ToString(), "the text form");
    }

    // A wrapper whose identifier names no object, as a destroyed asset's does.
    [Test]
    public void AnAssetThatIsGoneRaises()
    {
        const int kTextAssetClass = 49;
        TextAsset gone = (TextAsset)TestCalls.MakeWrapper(kTextAssetClass, -987654);
        Check.Throws<NullReferenceException>("", () => { string text = gone.text; });
    }
}

public class ScreenTests
{
    // Restored directly on the screen manager, so a broken setter cannot
    // leave the next test a changed screen.
    [Test]
    public void ScriptsReachTheScreenManager()
    {
        int orientation = ServicesTestCalls.GetRequestedOrientation();
        int allowed = ServicesTestCalls.GetAllowedOrientations();
        float sleep = ServicesTestCalls.GetSleepTimeout();
        try
        {
            Check.Equal(ServicesTestCalls.GetScreenWidth(), Screen.width, "width");
            Check.Equal(ServicesTestCalls.GetScreenHeight(), Screen.height, "height");
            Check.NotEqual(Screen.width, Screen.height, "a screen that tells width from height");

            // Stored as asked, even where it means nothing.
            Screen.orientation = 6;
            Check.Equal(6, ServicesTestCalls.GetRequestedOrientation(), "orientation 6");
            Screen.orientation = 3;
            Check.Equal(3, ServicesTestCalls.GetRequestedOrientation(), "orientation 3");

            ServicesTestCalls.SetAllowedOrientations(0);
            Screen.autorotateToLandscapeLeft = true;
            Check.Equal(4, ServicesTestCalls.GetAllowedOrientations(), "landscape left");
            Screen.autorotateToPortrait = true;
            Screen.autorotateToPortraitUpsideDown = true;
            Screen.autorotateToLandscapeRight = true;
            Check.Equal(15, ServicesTestCalls.GetAllowedOrientations(), "all four");
            Screen.autorotateToPortraitUpsideDown = false;
            Check.Equal(13, ServicesTestCalls.GetAllowedOrientations(), "upside down cleared");
            Screen.autorotateToLandscapeLeft = false;
            Check.Equal(9, ServicesTestCalls.GetAllowedOrientations(), "landscape left cleared");
            Screen.autorotateToPortrait = false;
            Screen.autorotateToLandscapeRight = false;
            Check.Equal(0, ServicesTestCalls.GetAllowedOrientations(), "none");

            Screen.sleepTimeout = 0;
            Check.Equal(0.0f, ServicesTestCalls.GetSleepTimeout(), "kept awake");
            Screen.sleepTimeout = 30;
            Check.Equal(15.0f, ServicesTestCalls.GetSleepTimeout(), "the idle timer back");
        }
        finally
        {
            ServicesTestCalls.SetRequestedOrientation(orientation);
            ServicesTestCalls.SetAllowedOrientations(allowed);
            ServicesTestCalls.SetSleepTimeout(sleep);
        }
    }
}

public class SystemInfoTests
{
    [Test]
    public void DeviceFactsComeFromThePlatformAndTheCapabilityRecord()
    {
        Check.Equal(ServicesTestCalls.GetHostDeviceModel(), SystemInfo.deviceModel, "model");
        Check.Equal(ServicesTestCalls.GetHostDeviceName(), SystemInfo.deviceName, "name");
        Check.Equal(ServicesTestCalls.GetHostProcessorType(), SystemInfo.processorType, "processor");
        Check.NotEqual("", SystemInfo.deviceModel, "model");
        // The OpenGL ES 2.0 device reports 24 MB, in a float.
        Check.Equal(24.0f, ServicesTestCalls.GetCapsGraphicsMemory(), "the record's memory");
        Check.Equal(24, SystemInfo.graphicsMemorySize, "graphicsMemorySize");
        Check.Equal(0, SystemInfo.graphicsDeviceID, "graphicsDeviceID");
        Check.Equal(-1, SystemInfo.graphicsPixelFillrate, "graphicsPixelFillrate");
    }
}

// Stands for the engine's tracked references (the animation state is one).
public class Tracked : NativeTrackedObject
{
}

public class TrackedReferenceTests
{
    [Test]
    public void WrappersOfOneRecordAreEqualAndAClearedOneEqualsNull()
    {
        Tracked first = new Tracked();
        Tracked second = new Tracked();
        Tracked other = new Tracked();
        IntPtr record = new IntPtr(0x12345678);
        ServicesTestCalls.SetTrackedPointer(first, record);
        ServicesTestCalls.SetTrackedPointer(second, record);
        ServicesTestCalls.SetTrackedPointer(other, new IntPtr(0x12345680));

        Check.True(first == second, "==");
        Check.False(first != second, "!=");
        Check.True(first.Equals(second), "Equals");
        Check.Equal(first.GetHashCode(), second.GetHashCode(), "hash codes");
        Check.Equal(0x12345678, first.GetHashCode(), "the hash is the address");
        Check.False(first == other, "another record");
        Check.False(first.Equals(other), "Equals another record");
        Check.False(first == null, "a live one against null");
        Check.False(first.Equals("text"), "Equals something else");

        ServicesTestCalls.SetTrackedPointer(first, IntPtr.Zero);
        Check.True(first == null, "cleared == null");
        Check.True(null == first, "null == cleared");
        Check.True(first.Equals(null), "cleared Equals null");
        Check.False(first == second, "cleared against live");
        Tracked nothing = null;
        Check.True(nothing == null, "null == null");
    }
}

public class TouchRecordTests
{
    // A touch fed to the input layer, read through the record the input
    // binding hands scripts: the getters read the record's fields in order.
    [Test]
    public System.Collections.IEnumerator TheGettersReadTheInputLayersRecord()
    {
        TestCalls.FeedTouch(3, 0, 10, 20, 3);
        yield return null;
        TestCalls.FeedTouch(3, 1, 15, 12, 3);
        yield return null;
        TouchSlot slot;
        Check.True(TestCalls.GetTouch(0, out slot), "the input layer's touch");
        Touch touch;
        Check.True(ServicesTestCalls.ReadTouchRecord(0, out touch), "the record");
        Check.Equal(slot.fingerId, touch.fingerId, "finger id");
        Check.Equal(new Vector2(slot.x, slot.y), touch.position, "position");
        Check.Equal(new Vector2(slot.deltaX, slot.deltaY), touch.deltaPosition, "delta position");
        Check.Equal(3, slot.tapCount, "the tap count, which the phase must not be read from");
        Check.Equal(TouchPhase.Moved, touch.phase, "phase");
        Check.NotEqual(Vector2.zero, touch.deltaPosition, "a move that shows");
        TestCalls.FeedTouch(3, 3, 15, 12, 3);
        yield return null;
    }
}

public class BundleRequestTests
{
    [Test]
    public void ARequestGivesTheBundleItsOperationMade()
    {
        AssetBundle bundle = ServicesTestCalls.MakeAssetBundle();
        AssetBundleCreateRequest request = new AssetBundleCreateRequest();
        Check.Equal(null, request.assetBundle, "a request a script made has no operation");
        ServicesTestCalls.AttachBundleOperation(request, bundle);
        try
        {
            Check.True(request.assetBundle == bundle, "the bundle");
            Object.DestroyImmediate(bundle, true);
            Check.True(request.assetBundle == null, "a bundle that is gone");
        }
        finally
        {
            ServicesTestCalls.DetachBundleOperation(request);
        }
    }
}
