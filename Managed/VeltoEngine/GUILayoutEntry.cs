using System;
using System.Collections.Generic;
using System.Globalization;
using System.Runtime.CompilerServices;
using System.Text;

// The layout engine's own tests build groups directly.
[assembly: InternalsVisibleTo("ManagedLayoutTests")]

namespace VeltoEngine
{
    // One layout option: what it sets and the boxed value it sets it to. The
    // value's boxed type must be the one its kind expects (float for sizes,
    // int for stretch weights and spacing); any other raises InvalidCastException
    // when the option is applied.
    public sealed class GUILayoutOption
    {
        internal enum Type
        {
            fixedWidth = 0,
            fixedHeight = 1,
            minWidth = 2,
            maxWidth = 3,
            minHeight = 4,
            maxHeight = 5,
            stretchWidth = 6,
            stretchHeight = 7,
            // Kinds 8 to 12 are accepted and do nothing.
            reserved8 = 8,
            reserved9 = 9,
            reserved10 = 10,
            reserved11 = 11,
            reserved12 = 12,
            spacing = 13
        }

        internal Type kind;
        internal object value;

        internal GUILayoutOption(Type kind, object value)
        {
            this.kind = kind;
            this.value = value;
        }
    }

    // One element of an automatic layout: its size range, its stretch weights
    // and the rectangle the layout gives it. A plain entry's sizes are fixed
    // when it is registered.
    internal class GUILayoutEntry
    {
        private GUIStyle m_Style = GUIStyle.none;
        public float minWidth;
        public float maxWidth;
        public float minHeight;
        public float maxHeight;
        public Rect rect = new Rect(0f, 0f, 0f, 0f);
        public int horizontalStretch;
        public int verticalStretch;

        // Depth of the debug text.
        internal static int indent;

        public GUILayoutEntry(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle style)
        {
            this.minWidth = minWidth;
            this.maxWidth = maxWidth;
            this.minHeight = minHeight;
            this.maxHeight = maxHeight;
            this.style = style ?? GUIStyle.none;
        }

        public GUILayoutEntry(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle style,
                              GUILayoutOption[] options)
            : this(minWidth, maxWidth, minHeight, maxHeight, style)
        {
            ApplyOptions(options);
        }

        public GUIStyle style
        {
            get { return m_Style; }
            set
            {
                m_Style = value;
                ApplyStyleSettings(value);
            }
        }

        // The virtual operations below are declared in this order on purpose:
        // their slots follow it.
        public override string ToString()
        {
            StringBuilder line = new StringBuilder();
            line.Append(' ', indent);
            line.Append(String.Format(CultureInfo.InvariantCulture, "{0} [{1}] left {2} right {3} top {4} bottom {5}",
                                      m_Style != null ? "'" + m_Style.name + "'" : "(no style)", GetType().Name,
                                      rect.xMin, rect.xMax, rect.yMin, rect.yMax));
            return line.ToString();
        }

        // Options apply in array order, so a later one overrides an earlier
        // one; a maximum left below its minimum is raised to it afterwards.
        public virtual void ApplyOptions(GUILayoutOption[] options)
        {
            if (options == null)
                return;
            foreach (GUILayoutOption option in options)
            {
                switch (option.kind)
                {
                    case GUILayoutOption.Type.fixedWidth:
                        minWidth = maxWidth = (float)option.value;
                        horizontalStretch = 0;
                        break;
                    case GUILayoutOption.Type.fixedHeight:
                        minHeight = maxHeight = (float)option.value;
                        verticalStretch = 0;
                        break;
                    case GUILayoutOption.Type.minWidth:
                        minWidth = (float)option.value;
                        if (maxWidth < minWidth)
                            maxWidth = minWidth;
                        break;
                    case GUILayoutOption.Type.maxWidth:
                        maxWidth = (float)option.value;
                        if (minWidth > maxWidth)
                            minWidth = maxWidth;
                        horizontalStretch = 0;
                        break;
                    case GUILayoutOption.Type.minHeight:
                        minHeight = (float)option.value;
                        if (maxHeight < minHeight)
                            maxHeight = minHeight;
                        break;
                    case GUILayoutOption.Type.maxHeight:
                        maxHeight = (float)option.value;
                        if (minHeight > maxHeight)
                            minHeight = maxHeight;
                        verticalStretch = 0;
                        break;
                    case GUILayoutOption.Type.stretchWidth:
                        horizontalStretch = (int)option.value;
                        break;
                    case GUILayoutOption.Type.stretchHeight:
                        verticalStretch = (int)option.value;
                        break;
                }
            }
            // A maximum of 0 means "measure it", so it is left alone.
            if (maxWidth != 0f && maxWidth < minWidth)
                maxWidth = minWidth;
            if (maxHeight != 0f && maxHeight < minHeight)
                maxHeight = minHeight;
        }

        // A fixed size never stretches, whatever the style's stretch flags.
        public virtual void ApplyStyleSettings(GUIStyle style)
        {
            horizontalStretch = style.fixedWidth == 0f && style.stretchWidth ? 1 : 0;
            verticalStretch = style.fixedHeight == 0f && style.stretchHeight ? 1 : 0;
        }

        public virtual void SetVertical(float y, float height)
        {
            rect.y = y;
            rect.height = height;
        }

        public virtual void SetHorizontal(float x, float width)
        {
            rect.x = x;
            rect.width = width;
        }

        public virtual void CalcHeight()
        {
        }

        public virtual void CalcWidth()
        {
        }

        public virtual RectOffset margin
        {
            get { return m_Style.margin; }
        }
    }

    // A group of entries placed side by side (horizontal) or stacked
    // (vertical). It is an entry itself, so groups nest; its size range is
    // measured from its children.
    internal class GUILayoutGroup : GUILayoutEntry
    {
        public List<GUILayoutEntry> entries = new List<GUILayoutEntry>();
        // A style-less group hands its children's outer margins up through this.
        private RectOffset m_Margin = new RectOffset();
        public bool isVertical = true;
        public bool resetOrigin = false;
        public float spacing;
        public int windowID = -1;
        public int cursor;
        public int childHorizontalStretch = 100;
        public int childVerticalStretch = 100;
        public bool heightOptionGiven;
        public bool widthOptionGiven;
        public float childMinWidth = 100f;
        public float childMaxWidth = 100f;
        public float childMinHeight = 100f;
        public float childMaxHeight = 100f;

        public GUILayoutGroup() : base(0f, 0f, 0f, 0f, GUIStyle.none)
        {
        }

        public override string ToString()
        {
            StringBuilder text = new StringBuilder();
            text.Append(base.ToString());
            text.Append(String.Format(CultureInfo.InvariantCulture, " child min height {0} {{\n", childMinHeight));
            indent += 4;
            foreach (GUILayoutEntry entry in entries)
            {
                text.Append(entry.ToString());
                text.Append('\n');
            }
            text.Append(' ', indent - 4);
            text.Append('}');
            indent -= 4;
            return text.ToString();
        }

        public override void ApplyOptions(GUILayoutOption[] options)
        {
            base.ApplyOptions(options);
            if (options == null)
                return;
            foreach (GUILayoutOption option in options)
            {
                switch (option.kind)
                {
                    case GUILayoutOption.Type.fixedWidth:
                    case GUILayoutOption.Type.minWidth:
                    case GUILayoutOption.Type.maxWidth:
                        widthOptionGiven = true;
                        break;
                    case GUILayoutOption.Type.fixedHeight:
                    case GUILayoutOption.Type.minHeight:
                    case GUILayoutOption.Type.maxHeight:
                        heightOptionGiven = true;
                        break;
                    case GUILayoutOption.Type.spacing:
                        spacing = (int)option.value;
                        break;
                }
            }
        }

        public override void ApplyStyleSettings(GUIStyle style)
        {
            base.ApplyStyleSettings(style);
            RectOffset styleMargin = style.margin;
            m_Margin.left = styleMargin.left;
            m_Margin.right = styleMargin.right;
            m_Margin.top = styleMargin.top;
            m_Margin.bottom = styleMargin.bottom;
        }

        public override void SetVertical(float y, float height)
        {
            base.SetVertical(y, height);
            if (resetOrigin)
                y = 0f;
            RectOffset padding = style.padding;
            if (!isVertical)
            {
                // Side by side: every child gets the full height, less margins and padding.
                if (style != GUIStyle.none)
                {
                    foreach (GUILayoutEntry entry in entries)
                    {
                        RectOffset m = entry.margin;
                        int offset = Mathf.Max(m.top, padding.top);
                        float childHeight = height - (Mathf.Max(m.bottom, padding.bottom) + offset);
                        entry.SetVertical(y + offset, entry.verticalStretch != 0
                                                          ? childHeight
                                                          : Mathf.Clamp(childHeight, entry.minHeight, entry.maxHeight));
                    }
                }
                else
                {
                    // The margins handed up were taken from our own space by
                    // the parent: give them back before placing the children.
                    float y0 = y - m_Margin.top;
                    float h0 = height + (m_Margin.top + m_Margin.bottom);
                    foreach (GUILayoutEntry entry in entries)
                    {
                        RectOffset m = entry.margin;
                        float childHeight = h0 - (m.top + m.bottom);
                        entry.SetVertical(y0 + m.top, entry.verticalStretch != 0
                                                          ? childHeight
                                                          : Mathf.Clamp(childHeight, entry.minHeight, entry.maxHeight));
                    }
                }
                return;
            }
            PlaceAlong(false, y, height);
        }

        public override void SetHorizontal(float x, float width)
        {
            base.SetHorizontal(x, width);
            if (resetOrigin)
                x = 0f;
            RectOffset padding = style.padding;
            if (isVertical)
            {
                // Stacked: every child gets the full width, less margins and padding.
                if (style != GUIStyle.none)
                {
                    foreach (GUILayoutEntry entry in entries)
                    {
                        RectOffset m = entry.margin;
                        int offset = Mathf.Max(m.left, padding.left);
                        float childWidth = width - (Mathf.Max(m.right, padding.right) + offset);
                        entry.SetHorizontal(x + offset, entry.horizontalStretch != 0
                                                            ? childWidth
                                                            : Mathf.Clamp(childWidth, entry.minWidth, entry.maxWidth));
                    }
                }
                else
                {
                    float x0 = x - m_Margin.left;
                    float w0 = width + (m_Margin.left + m_Margin.right);
                    foreach (GUILayoutEntry entry in entries)
                    {
                        RectOffset m = entry.margin;
                        float childWidth = w0 - (m.left + m.right);
                        entry.SetHorizontal(x0 + m.left, entry.horizontalStretch != 0
                                                             ? childWidth
                                                             : Mathf.Clamp(childWidth, entry.minWidth, entry.maxWidth));
                    }
                }
                return;
            }
            PlaceAlong(true, x, width);
        }

        // Places the children one after the other along the group's
        // direction: first every child moves from its minimum towards its
        // maximum together, then what is left goes to the stretching ones by
        // weight. Adjacent margins collapse to the larger one; positions and
        // sizes are rounded, the running position is not.
        private void PlaceAlong(bool horizontal, float pos, float size)
        {
            GUIStyle spaceStyle = GUILayoutUtility.spaceStyle;
            if (style != GUIStyle.none)
            {
                RectOffset padding = style.padding;
                int before = horizontal ? padding.left : padding.top;
                int after = horizontal ? padding.right : padding.bottom;
                if (entries.Count > 0)
                {
                    RectOffset firstMargin = entries[0].margin;
                    RectOffset lastMargin = entries[entries.Count - 1].margin;
                    before = Mathf.Max(before, horizontal ? firstMargin.left : firstMargin.top);
                    after = Mathf.Max(after, horizontal ? lastMargin.right : lastMargin.bottom);
                }
                pos += before;
                size -= before + after;
            }
            float childMin = horizontal ? childMinWidth : childMinHeight;
            float childMax = horizontal ? childMaxWidth : childMaxHeight;
            int childStretch = horizontal ? childHorizontalStretch : childVerticalStretch;
            float avail = size - spacing * (entries.Count - 1);
            float t = 0f;
            if (childMin != childMax)
                t = Mathf.Clamp01((avail - childMin) / (childMax - childMin));
            float extra = 0f;
            if (avail > childMax && childStretch > 0)
                extra = (avail - childMax) / childStretch;
            int lastMarginAfter = 0;
            bool firstNonSpace = true;
            foreach (GUILayoutEntry entry in entries)
            {
                float entrySize =
                    horizontal ? Mathf.Lerp(entry.minWidth, entry.maxWidth, t) + extra * entry.horizontalStretch
                               : Mathf.Lerp(entry.minHeight, entry.maxHeight, t) + extra * entry.verticalStretch;
                if (entry.style != spaceStyle)
                {
                    RectOffset m = entry.margin;
                    int gap = firstNonSpace ? 0 : (horizontal ? m.left : m.top);
                    pos += Mathf.Max(lastMarginAfter, gap);
                    lastMarginAfter = horizontal ? m.right : m.bottom;
                    firstNonSpace = false;
                }
                if (horizontal)
                    entry.SetHorizontal(Mathf.Round(pos), Mathf.Round(entrySize));
                else
                    entry.SetVertical(Mathf.Round(pos), Mathf.Round(entrySize));
                pos += entrySize + spacing;
            }
        }

        public override void CalcHeight()
        {
            if (entries.Count == 0)
            {
                maxHeight = minHeight = style.padding.vertical;
                return;
            }
            GUIStyle spaceStyle = GUILayoutUtility.spaceStyle;
            childMinHeight = childMaxHeight = 0f;
            childVerticalStretch = 0;
            int top = 0, bottom = 0;
            if (isVertical)
            {
                int lastMargin = 0;
                bool firstNonSpace = true;
                foreach (GUILayoutEntry entry in entries)
                {
                    entry.CalcHeight();
                    if (entry.style == spaceStyle)
                    {
                        childMinHeight += entry.minHeight;
                        childMaxHeight += entry.maxHeight;
                    }
                    else
                    {
                        RectOffset m = entry.margin;
                        int gap = firstNonSpace ? 0 : Mathf.Max(lastMargin, m.top);
                        childMinHeight += entry.minHeight + spacing + gap;
                        childMaxHeight += entry.maxHeight + spacing + gap;
                        lastMargin = m.bottom;
                        firstNonSpace = false;
                    }
                    childVerticalStretch += entry.verticalStretch;
                }
                childMinHeight -= spacing;
                childMaxHeight -= spacing;
                top = entries[0].margin.top;
                bottom = lastMargin;
            }
            else
            {
                // Side by side: the tallest child counts, without its margins.
                bool firstNonSpace = true;
                foreach (GUILayoutEntry entry in entries)
                {
                    entry.CalcHeight();
                    if (entry.style != spaceStyle)
                    {
                        RectOffset m = entry.margin;
                        if (firstNonSpace)
                        {
                            top = m.top;
                            bottom = m.bottom;
                            firstNonSpace = false;
                        }
                        else
                        {
                            top = Mathf.Min(top, m.top);
                            bottom = Mathf.Min(bottom, m.bottom);
                        }
                        childMinHeight = Mathf.Max(entry.minHeight, childMinHeight);
                        childMaxHeight = Mathf.Max(entry.maxHeight, childMaxHeight);
                    }
                    childVerticalStretch += entry.verticalStretch;
                }
            }
            int padTop = 0, padBottom = 0;
            if (style != GUIStyle.none || widthOptionGiven)
            {
                padTop = Mathf.Max(style.padding.top, top);
                padBottom = Mathf.Max(style.padding.bottom, bottom);
            }
            else
            {
                // Style-less: the parent sees the children's outer margins as ours.
                m_Margin.top = top;
                m_Margin.bottom = bottom;
            }
            minHeight = Mathf.Max(minHeight, childMinHeight + (padTop + padBottom));
            if (maxHeight == 0f)
            {
                verticalStretch += childVerticalStretch + (style.stretchHeight ? 1 : 0);
                maxHeight = childMaxHeight + (padTop + padBottom);
            }
            else
            {
                verticalStretch = 0;
            }
            maxHeight = Mathf.Max(maxHeight, minHeight);
            if (style.fixedHeight != 0f)
            {
                maxHeight = minHeight = style.fixedHeight;
                verticalStretch = 0;
            }
        }

        public override void CalcWidth()
        {
            if (entries.Count == 0)
            {
                maxWidth = minWidth = style.padding.horizontal;
                return;
            }
            GUIStyle spaceStyle = GUILayoutUtility.spaceStyle;
            childMinWidth = childMaxWidth = 0f;
            childHorizontalStretch = 0;
            int left = 0, right = 0;
            if (isVertical)
            {
                // Stacked: the widest child counts, margins included; the
                // smallest side margins are then handed to the padding step.
                bool firstNonSpace = true;
                foreach (GUILayoutEntry entry in entries)
                {
                    entry.CalcWidth();
                    if (entry.style != spaceStyle)
                    {
                        RectOffset m = entry.margin;
                        if (firstNonSpace)
                        {
                            left = m.left;
                            right = m.right;
                            firstNonSpace = false;
                        }
                        else
                        {
                            left = Mathf.Min(left, m.left);
                            right = Mathf.Min(right, m.right);
                        }
                        childMinWidth = Mathf.Max(entry.minWidth + (m.left + m.right), childMinWidth);
                        childMaxWidth = Mathf.Max(entry.maxWidth + (m.left + m.right), childMaxWidth);
                    }
                    childHorizontalStretch += entry.horizontalStretch;
                }
                childMinWidth -= left + right;
                childMaxWidth -= left + right;
            }
            else
            {
                int lastMargin = 0;
                bool firstNonSpace = true;
                foreach (GUILayoutEntry entry in entries)
                {
                    entry.CalcWidth();
                    if (entry.style == spaceStyle)
                    {
                        childMinWidth += entry.minWidth;
                        childMaxWidth += entry.maxWidth;
                    }
                    else
                    {
                        RectOffset m = entry.margin;
                        int gap = firstNonSpace ? 0 : Mathf.Max(lastMargin, m.left);
                        childMinWidth += entry.minWidth + spacing + gap;
                        childMaxWidth += entry.maxWidth + spacing + gap;
                        lastMargin = m.right;
                        firstNonSpace = false;
                    }
                    childHorizontalStretch += entry.horizontalStretch;
                }
                childMinWidth -= spacing;
                childMaxWidth -= spacing;
                left = entries[0].margin.left;
                right = lastMargin;
            }
            int padLeft = 0, padRight = 0;
            // The width pass asks about height options: a group sized by
            // them keeps its children's margins inside.
            if (style != GUIStyle.none || heightOptionGiven)
            {
                padLeft = Mathf.Max(style.padding.left, left);
                padRight = Mathf.Max(style.padding.right, right);
            }
            else
            {
                m_Margin.left = left;
                m_Margin.right = right;
            }
            minWidth = Mathf.Max(minWidth, childMinWidth + (padLeft + padRight));
            if (maxWidth == 0f)
            {
                horizontalStretch += childHorizontalStretch + (style.stretchWidth ? 1 : 0);
                maxWidth = childMaxWidth + (padLeft + padRight);
            }
            else
            {
                horizontalStretch = 0;
            }
            maxWidth = Mathf.Max(maxWidth, minWidth);
            if (style.fixedWidth != 0f)
            {
                maxWidth = minWidth = style.fixedWidth;
                horizontalStretch = 0;
            }
        }

        public override RectOffset margin
        {
            get { return m_Margin; }
        }

        public void ResetCursor()
        {
            cursor = 0;
        }

        public void Add(GUILayoutEntry entry)
        {
            entries.Add(entry);
        }

        // The next child in registration order. Asking for more than the
        // layout event registered means the script's controls differ between
        // the two events.
        public GUILayoutEntry GetNext()
        {
            if (cursor < entries.Count)
            {
                GUILayoutEntry entry = entries[cursor];
                cursor++;
                return entry;
            }
            throw new ArgumentException("Layout mismatch: control " + cursor + " was asked for in a group of only " +
                                        entries.Count + " controls during event type " + Event.current.type +
                                        "; show the same controls in the layout event as in the event after it");
        }
    }

    // An entry whose height depends on the width it gets (word-wrapped text):
    // its widths are measured from the content, its height once the width is
    // known.
    internal sealed class GUIWordWrapEntry : GUILayoutEntry
    {
        public GUIContent content;
        public float forcedMinHeight;
        public float forcedMaxHeight;

        public GUIWordWrapEntry(GUIStyle style, GUIContent content, GUILayoutOption[] options)
            : base(0f, 0f, 0f, 0f, style)
        {
            this.content = new GUIContent(content);
            ApplyOptions(options);
            forcedMinHeight = minHeight;
            forcedMaxHeight = maxHeight;
        }

        public override void CalcWidth()
        {
            if (minWidth != 0f && maxWidth != 0f)
                return;
            float measuredMin, measuredMax;
            style.CalcMinMaxWidth(content, out measuredMin, out measuredMax);
            if (minWidth == 0f)
                minWidth = measuredMin;
            if (maxWidth == 0f)
                maxWidth = measuredMax;
        }

        // Runs after the horizontal pass, so rect.width is the width the text wraps in.
        public override void CalcHeight()
        {
            if (forcedMinHeight != 0f && forcedMaxHeight != 0f)
                return;
            float height = style.CalcHeight(content, rect.width);
            minHeight = forcedMinHeight != 0f ? forcedMinHeight : height;
            maxHeight = forcedMaxHeight != 0f ? forcedMaxHeight : height;
        }
    }
}
