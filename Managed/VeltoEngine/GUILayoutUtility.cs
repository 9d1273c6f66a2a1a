using System;
using System.Collections;

namespace VeltoEngine
{
    // Automatic layout. Until it is built a pass has no layout cache, and
    // these do nothing.
    public sealed partial class GUILayoutUtility
    {
        internal static void SelectLayoutCache(int instanceID, bool isWindow)
        {
        }

        internal static void BeginLayout(int instanceID)
        {
        }

        internal static void PerformLayout()
        {
        }
    }
}
