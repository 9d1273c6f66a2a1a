using System;
using System.Collections.Generic;
using System.Threading;

// Handlers of the class-wide Game Center events.
public delegate void GameCenterHandler();
public delegate void GameCenterTextHandler(string text);
public delegate void GameCenterListHandler<T>(List<T> list);

// The subscription rules shared by the event classes: a subscription appends,
// an unsubscription drops the most recent occurrence of the handler (nothing
// when it is absent), both under the class's one lock. Delegates are
// immutable, so reading a list's field is the snapshot a raise calls: changes
// made during a raise count from the next one.
internal static class GameCenterEventLists
{
    public static void Add<T>(object classLock, ref T list, T handler) where T : class
    {
        lock (classLock)
            list = (T)(object)Delegate.Combine((Delegate)(object)list, (Delegate)(object)handler);
    }

    public static void Remove<T>(object classLock, ref T list, T handler) where T : class
    {
        lock (classLock)
            list = (T)(object)Delegate.Remove((Delegate)(object)list, (Delegate)(object)handler);
    }

    public static T Snapshot<T>(ref T list) where T : class
    {
        return Volatile.Read(ref list);
    }
}
