using System;
using System.Collections;
using System.Globalization;
using System.Runtime.CompilerServices;
using System.Text;

namespace VeltoEngine
{
    // The priorities of the background loading thread.
    public enum ThreadPriority
    {
        Low = 0,
        BelowNormal = 1,
        Normal = 2,
        High = 4,
    }

    public enum RuntimePlatform
    {
        IPhonePlayer = 8,
    }

    public enum NetworkReachability
    {
        NotReachable = 0,
        ReachableViaCarrierDataNetwork = 1,
        ReachableViaLocalAreaNetwork = 2,
    }

    // The platform's language table; Croatian and Serbian share 31.
    public enum SystemLanguage
    {
        Afrikaans = 0,
        Arabic = 1,
        Basque = 2,
        Belarusian = 3,
        Bulgarian = 4,
        Catalan = 5,
        Chinese = 6,
        Czech = 7,
        Danish = 8,
        Dutch = 9,
        English = 10,
        Estonian = 11,
        Faroese = 12,
        Finnish = 13,
        French = 14,
        German = 15,
        Greek = 16,
        Hebrew = 17,
        Hungarian = 18,
        Icelandic = 19,
        Indonesian = 20,
        Italian = 21,
        Japanese = 22,
        Korean = 23,
        Latvian = 24,
        Lithuanian = 25,
        Norwegian = 26,
        Polish = 27,
        Portuguese = 28,
        Romanian = 29,
        Russian = 30,
        SerboCroatian = 31,
        Slovak = 32,
        Slovenian = 33,
        Spanish = 34,
        Swedish = 35,
        Thai = 36,
        Turkish = 37,
        Ukrainian = 38,
        Vietnamese = 39,
        Unknown = 40,
    }

    // The severity a log callback receives.
    public enum LogType
    {
        Error = 0,
        Assert = 1,
        Warning = 2,
        Log = 3,
        Exception = 4,
    }

    public sealed class Application
    {
        // What a script registers to hear every log entry.
        public delegate void LogCallback(string logString, string stackTrace, LogType type);

        // Null when no script listens; the native hook is installed exactly while it is set.
        private static LogCallback s_LogCallback;

        // ---- Levels. The non-asynchronous forms have the level in place at the
        // start of the next frame; the asynchronous ones return the operation
        // to poll or yield on (null for a level that is not in the build).

        public static void LoadLevel(int index)
        {
            LoadLevelAsync(null, index, false, true);
        }

        public static void LoadLevel(string name)
        {
            LoadLevelAsync(name, -1, false, true);
        }

        public static AsyncOperation LoadLevelAsync(int index)
        {
            return LoadLevelAsync(null, index, false, false);
        }

        public static AsyncOperation LoadLevelAsync(string levelName)
        {
            return LoadLevelAsync(levelName, -1, false, false);
        }

        public static AsyncOperation LoadLevelAdditiveAsync(int index)
        {
            return LoadLevelAsync(null, index, true, false);
        }

        public static AsyncOperation LoadLevelAdditiveAsync(string levelName)
        {
            return LoadLevelAsync(levelName, -1, true, false);
        }

        public static void LoadLevelAdditive(int index)
        {
            LoadLevelAsync(null, index, true, true);
        }

        public static void LoadLevelAdditive(string name)
        {
            LoadLevelAsync(name, -1, true, true);
        }

        public static float GetStreamProgressForLevel(string levelName)
        {
            return GetStreamProgressForLevelByName(levelName);
        }

        public static bool CanStreamedLevelBeLoaded(string levelName)
        {
            return CanStreamedLevelBeLoadedByName(levelName);
        }

        public static bool isRuntimePlayer
        {
            get { return !isEditor; }
        }

        public static string absoluteURLAlias
        {
            get { return absoluteURL; }
        }

        // ---- Calls into the page holding the player. There is none here:
        // the statement is only logged.

        // Calls functionName with the arguments written as script literals.
        public static void ExternalCall(string functionName, params object[] args)
        {
            StringBuilder statement = new StringBuilder();
            statement.Append(functionName);
            statement.Append('(');
            for (int i = 0; i < args.Length; ++i)
            {
                if (i != 0)
                    statement.Append(kLiteralSeparator);
                statement.Append(ObjectToScriptLiteral(args[i]));
            }
            statement.Append(");");
            Internal_ExternalCall(statement.ToString());
        }

        // Runs the script text, ended with a semicolon when it lacks one.
        public static void ExternalEval(string script)
        {
            if (script.Length > 0 && script[script.Length - 1] != ';')
                script += ';';
            Internal_ExternalCall(script);
        }

        private const string kLiteralSeparator = ", ";

        // The value in the page's script notation: strings escaped and quoted,
        // numbers with a decimal point whatever the culture, lists as arrays,
        // anything else as the quoted text of its ToString.
        private static string ObjectToScriptLiteral(object value)
        {
            if (value == null)
                return "null";
            if (value is string)
            {
                string text = ((string)value).Replace("\\", "\\\\").Replace("\"", "\\\"").Replace("\n", "\\n");
                return "\"" + text + "\"";
            }
            if (value is int || value is short || value is uint || value is ushort || value is byte)
                return value.ToString();
            if (value is float)
                return ((float)value).ToString(CultureInfo.InvariantCulture.NumberFormat);
            if (value is double)
                return ((double)value).ToString(CultureInfo.InvariantCulture.NumberFormat);
            if (value is char)
                return (char)value == '"' ? "\"\\\"\"" : "\"" + value.ToString() + "\"";
            if (value is IList)
            {
                IList list = (IList)value;
                StringBuilder array = new StringBuilder("new Array(");
                for (int i = 0; i < list.Count; ++i)
                {
                    if (i != 0)
                        array.Append(kLiteralSeparator);
                    array.Append(ObjectToScriptLiteral(list[i]));
                }
                array.Append(')');
                return array.ToString();
            }
            return ObjectToScriptLiteral(value.ToString());
        }

        // ---- The log callback

        // The handler hears entries logged on the main thread; null removes it.
        public static void RegisterLogCallback(LogCallback handler)
        {
            s_LogCallback = handler;
            SetLogCallbackDefined(handler != null, false);
        }

        // The handler hears entries from every thread, on the thread that logged.
        public static void RegisterLogCallbackThreaded(LogCallback handler)
        {
            s_LogCallback = handler;
            SetLogCallbackDefined(handler != null, true);
        }

        // Native code calls this for every log entry while a handler is registered.
        public static void CallLogCallback(string logString, string stackTrace, LogType type)
        {
            LogCallback handler = s_LogCallback;
            if (handler != null)
                handler(logString, stackTrace, type);
        }

        // The one entry of every level-loading overload: index -1 loads by name.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern AsyncOperation LoadLevelAsync(string monoLevelName, int index, bool additive,
                                                            bool mustCompleteNextFrame);

        public static extern int loadedLevel
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern string loadedLevelName
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern int levelCount
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern bool isLoadingLevel
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool CanStreamedLevelBeLoaded(int levelIndex);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool CanStreamedLevelBeLoadedByName(string levelName);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float GetStreamProgressForLevel(int levelIndex);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern float GetStreamProgressForLevelByName(string levelName);

        public static extern int streamedBytes
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern ThreadPriority backgroundLoadingPriority
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public static extern int targetFrameRate
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public static extern bool runInBackground
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public static extern bool isPlaying
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern bool isEditor
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern bool isWebPlayer
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern RuntimePlatform platform
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern string veltoVersion
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int GetBuildVeltoVersion();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int GetNumericVeltoVersion(string version);

        public static extern string dataPath
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern string persistentDataPath
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern string temporaryCachePath
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern string absoluteURL
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern string srcValue
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern bool webSecurityEnabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern string webSecurityHostUrl
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern NetworkReachability internetReachability
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern SystemLanguage systemLanguage
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void OpenURL(string url);

        // Written as a PNG under the player's Documents folder at the next present.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void CaptureScreenshot(string filename);

        // The player has no page to call into: the call is only logged.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void Internal_ExternalCall(string script);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DontDestroyOnLoad(Object target);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void SetLogCallbackDefined(bool defined, bool threaded);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Quit();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void CancelQuit();

        // Makes the process fail on purpose, in the way the mode names.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void CommitSuicide(int mode);
    }
}
