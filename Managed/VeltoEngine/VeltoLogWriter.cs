using System;
using System.IO;
using System.Runtime.CompilerServices;
using System.Text;

namespace VeltoEngine
{
    // Sends what scripts print on the console to the engine log, one internal
    // call per write (no buffering).
    public sealed class VeltoLogWriter : TextWriter
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void WriteStringToVeltoLog(string s);

        public static void Install()
        {
            Console.SetOut(new VeltoLogWriter());
        }

        public override Encoding Encoding
        {
            get { return Encoding.UTF8; }
        }

        public override void Write(char value)
        {
            WriteStringToVeltoLog(value.ToString());
        }

        public override void Write(string s)
        {
            WriteStringToVeltoLog(s);
        }
    }

    public static class ScriptRuntimeInitializer
    {
        public static void Init()
        {
            VeltoLogWriter.Install();
        }
    }
}
