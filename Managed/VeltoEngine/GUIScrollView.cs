using System;
using System.Collections;

namespace VeltoEngine
{
    // Scroll views. Until they are built a pass has no scroll view, and
    // these do nothing.
#pragma warning disable 649
    internal sealed class GUIScrollViewState
    {
        internal Rect position;
        internal Rect visibleRect;
        internal Vector2 scrollPosition;
        internal bool apply;
        internal bool hasScrollTo;
        internal Rect scrollToRect;

        internal void ScrollTo(Rect position)
        {
        }
    }
#pragma warning restore 649

    public partial class GUI
    {
        internal static GUIScrollViewState TopScrollView()
        {
            return null;
        }
    }
}
