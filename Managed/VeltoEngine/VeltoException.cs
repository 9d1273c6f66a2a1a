using System;
using System.Runtime.Serialization;

namespace VeltoEngine
{
    // What scripts catch when the engine refuses a call. The runtime raises it
    // from native code through the parameterless constructor and then sets the
    // message, so that constructor must exist.
    [Serializable]
    public class VeltoException : SystemException
    {
        private const int kResult = unchecked((int)0x80004003);
        private const string kDefaultMessage = "A Velto Runtime error occurred!";

        public VeltoException() : base(kDefaultMessage)
        {
            HResult = kResult;
        }

        public VeltoException(string message) : base(message)
        {
            HResult = kResult;
        }

        public VeltoException(string message, Exception innerException) : base(message, innerException)
        {
            HResult = kResult;
        }

        protected VeltoException(SerializationInfo info, StreamingContext context) : base(info, context)
        {
        }
    }
}
