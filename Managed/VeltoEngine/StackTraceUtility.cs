using System;
using System.Diagnostics;
using System.Reflection;
using System.Text;

namespace VeltoEngine
{
    // Turns the runtime's stack traces into lines that end in " (at file:line)",
    // the location form the native log reads the script's file and line from.
    public class StackTraceUtility
    {
        private static string projectFolder = "";

        // Begins a wrapping exception's part of a trace.
        private const string kRethrowPrefix = "Rethrow as ";
        // The location opener the native log parser looks for.
        private const string kLocationOpener = " (at ";

        // Text of the runtime's own frame lines (after trimming):
        //   at Namespace.Type.Method (Type arg) [0x00012] in /path/File.cs:34
        //   at (wrapper managed-to-native) Type.Method(args)
        //   at Type.Method () [0x00000] in <5c1e...#7a2f...>:0
        private const string kFramePrefix = "at ";
        private const string kWrapperMarker = "at (wrapper ";
        private const string kOffsetOpener = "[0x";
        private const string kFileSeparator = "  in ";
        // Below the engine's reflective call of a script method only plumbing remains.
        private const string kStopMarker = "at VeltoEngine.SetupCoroutine.";
        // A location already in frame-line form.
        private const string kFrameLineLocation = " (at";
        private static readonly string[] kDroppedLineMarkers = {
            "--- End of inner exception stack trace ---",
            "--- End of stack trace from previous location where exception was thrown ---",
            "at VeltoEngine.StackTraceUtility.",
        };
        // Frames of the engine module and of the class library.
        private static readonly string[] kSystemFramePrefixes = {
            "VeltoEngine.", "System.", "Mono.", "at VeltoEngine.", "at System.", "at Mono.",
        };

        public StackTraceUtility()
        {
        }

        public static void SetProjectFolder(string folder)
        {
            projectFolder = folder ?? "";
        }

        public static string ExtractStackTrace()
        {
            return FormatFrames(new StackTrace(1, true));
        }

        public static string FormatFrames(StackTrace stackTrace)
        {
            StringBuilder builder = new StringBuilder(255);
            for (int i = 0; i < stackTrace.FrameCount; i++)
            {
                StackFrame frame = stackTrace.GetFrame(i);
                MethodBase method = frame.GetMethod();
                if (method == null)
                    continue;
                Type type = method.DeclaringType;
                if (type == null)
                    continue;
                string ns = type.Namespace;
                if (!string.IsNullOrEmpty(ns))
                {
                    builder.Append(ns);
                    builder.Append(".");
                }
                builder.Append(type.Name);
                builder.Append(":");
                builder.Append(method.Name);
                builder.Append("(");
                ParameterInfo[] parameters = method.GetParameters();
                for (int p = 0; p < parameters.Length; p++)
                {
                    if (p != 0)
                        builder.Append(", ");
                    builder.Append(parameters[p].ParameterType.Name);
                }
                builder.Append(")");
                string file = frame.GetFileName();
                if (file != null && !(type.Name == "Debug" && type.Namespace == "VeltoEngine"))
                {
                    builder.Append(kLocationOpener);
                    if (projectFolder.Length != 0 && file.StartsWith(projectFolder, StringComparison.Ordinal))
                        file = file.Substring(projectFolder.Length);
                    builder.Append(file);
                    builder.Append(":");
                    builder.Append(frame.GetFileLineNumber().ToString());
                    builder.Append(")");
                }
                builder.Append("\n");
            }
            return builder.ToString();
        }

        public static string ExceptionText(object exception)
        {
            string message;
            string stackTrace;
            ExtractStringFromExceptionInternal(exception, out message, out stackTrace);
            return message + "\n" + stackTrace;
        }

        public static void ExtractStringFromExceptionInternal(object exceptiono, out string message,
                                                              out string stackTrace)
        {
            if (exceptiono == null)
                throw new ArgumentException("ExtractStringFromExceptionInternal called with null exception");
            Exception exception = exceptiono as Exception;
            if (exception == null)
                throw new ArgumentException("ExtractStringFromExceptionInternal called with an exception that was not of type System.Exception");

            string firstTrace = exception.StackTrace;
            StringBuilder builder = new StringBuilder(firstTrace == null ? 512 : firstTrace.Length * 2);
            message = "";
            string trace = "";
            while (exception != null)
            {
                string own = exception.StackTrace ?? "";
                if (trace.Length == 0)
                    trace = own;
                else
                    trace = own + "\n" + trace;

                string description = exception.GetType().Name;
                string exceptionMessage = exception.Message ?? "";
                if (exceptionMessage.Trim().Length != 0)
                    description = description + ": " + exceptionMessage;
                message = description;
                if (exception.InnerException != null)
                    trace = kRethrowPrefix + description + "\n" + trace;
                exception = exception.InnerException;
            }
            builder.Append(trace + "\n");
            builder.Append(FormatFrames(new StackTrace(1, true)));
            stackTrace = builder.ToString();
        }

        public static bool IsSystemFrameText(object name)
        {
            string text = (string)name;
            foreach (string prefix in kSystemFramePrefixes)
            {
                if (text.StartsWith(prefix, StringComparison.Ordinal))
                    return true;
            }
            return false;
        }

        public static string PostprocessStacktrace(string oldString, bool stripEngineInternalInformation)
        {
            if (oldString == null)
                return string.Empty;
            string[] lines = oldString.Split('\n');
            StringBuilder builder = new StringBuilder(oldString.Length);
            for (int i = 0; i < lines.Length; i++)
                lines[i] = lines[i].Trim();

            for (int i = 0; i < lines.Length; i++)
            {
                string line = lines[i];
                if (line.Length == 0 || line[0] == '\n')
                    continue;
                if (line.StartsWith(kWrapperMarker, StringComparison.Ordinal))
                    continue;
                if (stripEngineInternalInformation && line.StartsWith(kStopMarker, StringComparison.Ordinal))
                    break;
                if (stripEngineInternalInformation && i < lines.Length - 1 && IsSystemFrameText(line))
                {
                    if (IsSystemFrameText(lines[i + 1]))
                        continue;
                    int location = line.IndexOf(kFrameLineLocation, StringComparison.Ordinal);
                    if (location != -1)
                        line = line.Substring(0, location);
                }
                bool dropped = false;
                foreach (string marker in kDroppedLineMarkers)
                {
                    if (line.IndexOf(marker, StringComparison.Ordinal) != -1)
                        dropped = true;
                }
                if (dropped)
                    continue;
                if (stripEngineInternalInformation && line.StartsWith("[", StringComparison.Ordinal) &&
                    line.EndsWith("]", StringComparison.Ordinal))
                    continue;
                if (line.StartsWith(kFramePrefix, StringComparison.Ordinal))
                    line = line.Remove(0, kFramePrefix.Length);
                int offset = line.IndexOf(kOffsetOpener, StringComparison.Ordinal);
                int offsetEnd = offset == -1 ? -1 : line.IndexOf("]", offset, StringComparison.Ordinal);
                if (offset != -1 && offsetEnd != -1)
                    line = line.Remove(offset, offsetEnd - offset + 1);
                line = RemoveUnknownLocation(line);
                if (projectFolder.Length != 0)
                    line = line.Replace(projectFolder, "");
                line = line.Replace("\\", "/");
                int separator = line.LastIndexOf(kFileSeparator, StringComparison.Ordinal);
                if (separator != -1)
                {
                    line = line.Remove(separator, kFileSeparator.Length);
                    line = line.Insert(separator, kLocationOpener);
                    line = line + ")";
                }
                builder.Append(line);
                builder.Append("\n");
            }
            return builder.ToString();
        }

        // A frame without debug information ends in " in <filename unknown>:0"
        // or, on this runtime, " in <module id>:0": no location at all.
        private static string RemoveUnknownLocation(string line)
        {
            const string unknownFile = " in <filename unknown>:0";
            line = line.Replace(unknownFile, "");
            const string moduleOpener = " in <";
            const string moduleCloser = ">:0";
            int start = line.LastIndexOf(moduleOpener, StringComparison.Ordinal);
            if (start != -1 && line.EndsWith(moduleCloser, StringComparison.Ordinal))
                line = line.Substring(0, start);
            return line.TrimEnd();
        }
    }
}
