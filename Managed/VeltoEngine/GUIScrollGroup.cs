using System;

namespace VeltoEngine
{
    // A vertical group whose content may be larger than the space it gets.
    // It reports a small minimum size, so its parent can make it smaller than
    // its content; the content is then laid out at its own minimum size and
    // the group records which scrollbars it needs and how large the scrolled
    // area (the client size) is. Whoever opens one sets the two scrollbar
    // styles before the layout runs: their fixed sizes and margins are the
    // room the bars take.
    internal sealed class GUIScrollGroup : GUILayoutGroup
    {
        public GUIStyle horizontalScrollbar = null;
        public GUIStyle verticalScrollbar = null;
        public float calcMinWidth;
        public float calcMaxWidth;
        public float calcMinHeight;
        public float calcMaxHeight;
        public float clientWidth;
        public float clientHeight;
        public bool allowHorizontalScroll = true;
        public bool needsHorizontalScrollbar;
        public bool needsVerticalScrollbar;

        // The largest minimum size the group reports in either direction.
        private const float kMaxReportedMinimum = 32f;

        public GUIScrollGroup()
        {
            allowHorizontalScroll = true;
        }

        public override void CalcWidth()
        {
            float keptMin = minWidth;
            float keptMax = maxWidth;
            if (allowHorizontalScroll)
            {
                minWidth = 0f;
                maxWidth = 0f;
            }
            base.CalcWidth();
            calcMinWidth = minWidth;
            calcMaxWidth = maxWidth;
            if (minWidth > kMaxReportedMinimum)
                minWidth = kMaxReportedMinimum;
            if (allowHorizontalScroll)
            {
                if (keptMin != 0f)
                    minWidth = keptMin;
                if (keptMax != 0f)
                {
                    maxWidth = keptMax;
                    horizontalStretch = 0;
                }
            }
        }

        public override void SetHorizontal(float x, float width)
        {
            float clientAvail = width;
            if (needsVerticalScrollbar)
                clientAvail -= verticalScrollbar.fixedWidth + verticalScrollbar.margin.left;
            if (allowHorizontalScroll && clientAvail < calcMinWidth)
            {
                // Too narrow: the content keeps its minimum width and scrolls.
                needsHorizontalScrollbar = true;
                minWidth = calcMinWidth;
                maxWidth = calcMaxWidth;
                base.SetHorizontal(x, calcMinWidth);
                rect.width = width;
                clientWidth = calcMinWidth;
            }
            else
            {
                needsHorizontalScrollbar = false;
                if (allowHorizontalScroll)
                {
                    minWidth = calcMinWidth;
                    maxWidth = calcMaxWidth;
                }
                base.SetHorizontal(x, clientAvail);
                rect.width = width;
                clientWidth = clientAvail;
            }
        }

        public override void CalcHeight()
        {
            float keptMin = minHeight;
            float keptMax = maxHeight;
            minHeight = 0f;
            maxHeight = 0f;
            base.CalcHeight();
            calcMinHeight = minHeight;
            calcMaxHeight = maxHeight;
            if (needsHorizontalScrollbar)
            {
                float bar = horizontalScrollbar.fixedHeight + horizontalScrollbar.margin.top;
                minHeight += bar;
                maxHeight += bar;
            }
            if (minHeight > kMaxReportedMinimum)
                minHeight = kMaxReportedMinimum;
            if (keptMin != 0f)
                minHeight = keptMin;
            if (keptMax != 0f)
            {
                maxHeight = keptMax;
                verticalStretch = 0;
            }
        }

        public override void SetVertical(float y, float height)
        {
            float clientAvail = height;
            if (needsHorizontalScrollbar)
                clientAvail -= horizontalScrollbar.fixedHeight + horizontalScrollbar.margin.top;
            if (clientAvail >= calcMinHeight)
            {
                minHeight = calcMinHeight;
                maxHeight = calcMaxHeight;
                base.SetVertical(y, clientAvail);
                rect.height = height;
                clientHeight = clientAvail;
                return;
            }
            // The content is taller than the space: a vertical scrollbar
            // takes room beside it, so the children are placed again in the
            // narrower width and re-measured (wrapped text grows taller).
            if (!needsHorizontalScrollbar && !needsVerticalScrollbar)
            {
                clientWidth = Mathf.Max(rect.width - (verticalScrollbar.fixedWidth + verticalScrollbar.margin.left),
                                        calcMinWidth);
                float keptWidth = rect.width;
                SetHorizontal(rect.x, clientWidth);
                CalcHeight();
                rect.width = keptWidth;
                // Only now: set before the SetHorizontal above, it would take
                // the bar's width a second time.
                needsVerticalScrollbar = true;
            }
            float keptMin = minHeight;
            float keptMax = maxHeight;
            minHeight = calcMinHeight;
            maxHeight = calcMaxHeight;
            base.SetVertical(y, calcMinHeight);
            minHeight = keptMin;
            maxHeight = keptMax;
            rect.height = height;
            clientHeight = calcMinHeight;
        }
    }
}
