using System;
using System.Collections;
using System.Runtime.CompilerServices;

namespace VeltoEngine
{
    public abstract class Behaviour : Component
    {
        // Setting the current value runs neither OnEnable nor OnDisable.
        public extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    // The base of every script component.
    public class MonoBehaviour : Behaviour
    {
        // The engine makes the native script component and links this instance
        // to it before the constructor runs, so constructing adds nothing.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern MonoBehaviour();

        public extern bool useGUILayout
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void Invoke(string methodName, float time);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void InvokeRepeating(string methodName, float time, float repeatRate);

        // A null name cancels every pending invocation of this behaviour.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void CancelInvoke(string methodName);

        // The handle, or null when the routine finished in its first step.
        public Coroutine StartCoroutine(IEnumerator routine)
        {
            return StartCoroutine_Auto(routine);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Coroutine StartCoroutine(string methodName, object value);

        public Coroutine StartCoroutine(string methodName)
        {
            return StartCoroutine(methodName, null);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Coroutine StartCoroutine_Auto(IEnumerator routine);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void StopAllCoroutines();

        public static void LogMessage(object message)
        {
            Debug.Log(message);
        }
    }
}
