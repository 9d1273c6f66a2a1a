using System;
using System.Collections;

namespace VeltoEngine
{
    // What a scroll view keeps across events and frames, under its control id.
    internal sealed class GUIScrollViewState
    {
        // The view's rectangle in the coordinates around it, as of the last begin.
        internal Rect position;
        // x and y of the view rectangle; the size of the part that shows.
        internal Rect visibleRect;
        internal Vector2 scrollPosition;
        // The stored scroll position replaces the caller's at the next begin.
        internal bool apply;
        internal bool hasScrollTo;
        internal Rect scrollToRect;
        // Where view coordinate (0, 0) lies on the screen in the current
        // event, so that a rectangle given in any coordinates of the pass can
        // be brought into view coordinates.
        internal Vector2 viewOrigin;

        // A rectangle given in the current coordinates of the pass (a group
        // inside the view, say) in view coordinates.
        internal Rect ToViewCoordinates(Rect rect)
        {
            Rect screen = GUIClip.Unclip(rect);
            return new Rect(screen.x - viewOrigin.x, screen.y - viewOrigin.y, rect.width, rect.height);
        }

        // Scrolls just enough to show the rectangle (in view coordinates) on
        // each axis; the new position reaches the caller at the next begin.
        internal void ScrollTo(Rect target)
        {
            scrollToRect = target;
            hasScrollTo = true;
            Rect visible = visibleRect;
            visible.x += scrollPosition.x;
            visible.y += scrollPosition.y;
            Vector2 scroll = scrollPosition;
            if (visible.x + visible.width < target.x + target.width)
                scroll.x += target.x + target.width - (visible.x + visible.width);
            if (target.x < visible.x)
                scroll.x -= visible.x - target.x;
            if (visible.y + visible.height < target.y + target.height)
                scroll.y += target.y + target.height - (visible.y + visible.height);
            if (target.y < visible.y)
                scroll.y -= visible.y - target.y;
            scrollPosition = scroll;
            apply = true;
            hasScrollTo = false;
        }
    }

    // Scrollbars and scroll views.
    public partial class GUI
    {
        private const int kEventScrollWheel = 6;
        private const int kEventLayout = 8;
        private const int kEventUsed = 12;
        // Pixels the view moves per unit of wheel delta.
        private const float kWheelStep = 20f;
        private const double kFirstStepDelayMs = 250.0;
        private const double kStepRepeatMs = 30.0;

        // The one-style scrollbars find their thumb and buttons by the style's
        // name and these suffixes, as the skin names its scrollbar parts.
        private const string kThumbSuffix = "Thumb";
        private const string kLeftButtonSuffix = "LeftButton";
        private const string kRightButtonSuffix = "RightButton";
        private const string kUpButtonSuffix = "UpButton";
        private const string kDownButtonSuffix = "DownButton";

        // ---- Scrollbars

        public static float HorizontalScrollbar(Rect position, float value, float size, float leftValue,
                                                float rightValue)
        {
            GUISkin s = skin;
            return DoScrollbar(position, value, size, leftValue, rightValue, s.horizontalScrollbar,
                               s.horizontalScrollbarThumb, s.horizontalScrollbarLeftButton,
                               s.horizontalScrollbarRightButton, true);
        }

        public static float HorizontalScrollbar(Rect position, float value, float size, float leftValue,
                                                float rightValue, GUIStyle style)
        {
            return DoNamedScrollbar(position, value, size, leftValue, rightValue, style, kLeftButtonSuffix,
                                    kRightButtonSuffix, true);
        }

        public static float VerticalScrollbar(Rect position, float value, float size, float topValue,
                                              float bottomValue)
        {
            GUISkin s = skin;
            return DoScrollbar(position, value, size, topValue, bottomValue, s.verticalScrollbar,
                               s.verticalScrollbarThumb, s.verticalScrollbarUpButton, s.verticalScrollbarDownButton,
                               false);
        }

        public static float VerticalScrollbar(Rect position, float value, float size, float topValue,
                                              float bottomValue, GUIStyle style)
        {
            return DoNamedScrollbar(position, value, size, topValue, bottomValue, style, kUpButtonSuffix,
                                    kDownButtonSuffix, false);
        }

        // A scrollbar whose thumb and buttons are the current skin's styles
        // named after its own.
        private static float DoNamedScrollbar(Rect position, float value, float size, float firstValue,
                                              float secondValue, GUIStyle style, string firstButtonSuffix,
                                              string secondButtonSuffix, bool horizontal)
        {
            GUISkin s = skin;
            return DoScrollbar(position, value, size, firstValue, secondValue, style,
                               s.GetStyle(style.name + kThumbSuffix), s.GetStyle(style.name + firstButtonSuffix),
                               s.GetStyle(style.name + secondButtonSuffix), horizontal);
        }

        internal static float DoScrollbar(Rect position, float value, float size, float firstValue,
                                          float secondValue, GUIStyle sliderStyle, GUIStyle thumbStyle,
                                          GUIStyle firstButtonStyle, GUIStyle secondButtonStyle, bool horizontal)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(s_SliderHash, FocusType.Passive, position);
            Rect trough, firstButton, secondButton;
            if (horizontal)
            {
                float first = firstButtonStyle.fixedWidth;
                float second = secondButtonStyle.fixedWidth;
                trough = new Rect(position.x + first, position.y, position.width - first - second, position.height);
                firstButton = new Rect(position.x, position.y, first, position.height);
                secondButton = new Rect(position.x + position.width - second, position.y, second, position.height);
            }
            else
            {
                float first = firstButtonStyle.fixedHeight;
                float second = secondButtonStyle.fixedHeight;
                trough = new Rect(position.x, position.y + first, position.width, position.height - first - second);
                firstButton = new Rect(position.x, position.y, position.width, first);
                secondButton = new Rect(position.x, position.y + position.height - second, position.width, second);
            }
            value = Slider(trough, value, size, firstValue, secondValue, sliderStyle, thumbStyle, horizontal, id);

            Event evt = Event.current;
            bool wasMouseUp = evt.type == kMouseUp;
            float direction = firstValue < secondValue ? 1f : -1f;
            if (ScrollbarStepButton(id, firstButton, firstButtonStyle))
                value -= s_ScrollStepSize * direction;
            if (ScrollbarStepButton(id, secondButton, secondButtonStyle))
                value += s_ScrollStepSize * direction;
            // A released arrow gives up the stepping, so the next press steps at once.
            if (wasMouseUp && evt.type == kEventUsed)
                s_ScrollControlID = 0;

            float min, max;
            if (firstValue < secondValue)
            {
                min = firstValue;
                max = secondValue - size;
            }
            else
            {
                min = secondValue;
                max = firstValue - size;
            }
            if (value < min)
                return min;
            if (value > max)
                return max;
            return value;
        }

        // True while the arrow is held and a step is due: at once, then 250 ms
        // later, then every 30 ms. Both arrows of a scrollbar share its id as
        // the step owner.
        internal static bool ScrollbarStepButton(int scrollerID, Rect position, GUIStyle style)
        {
            if (!DoRepeatButton(position, GUIContent.none, style, FocusType.Passive))
                return false;
            bool firstStep = s_ScrollControlID != scrollerID;
            s_ScrollControlID = scrollerID;
            DateTime now = LocalClock.now;
            bool result = false;
            if (firstStep)
            {
                changed = true;
                result = true;
                s_NextScrollStepTime = now.AddMilliseconds(kFirstStepDelayMs);
            }
            else if (now >= s_NextScrollStepTime)
            {
                changed = true;
                result = true;
                s_NextScrollStepTime = now.AddMilliseconds(kStepRepeatMs);
            }
            if (Event.current.type == kRepaint)
                InternalRepaintEditorWindow();
            return result;
        }

        // ---- Scroll views

        // By default a scrollbar shows only where the view is larger than the position.
        private const bool kAlwaysShowScrollbars = false;

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect)
        {
            return BeginScrollView(position, scrollPosition, viewRect, kAlwaysShowScrollbars,
                                   kAlwaysShowScrollbars);
        }

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              bool alwaysShowHorizontal, bool alwaysShowVertical)
        {
            GUISkin s = skin;
            return BeginScrollView(position, scrollPosition, viewRect, alwaysShowHorizontal, alwaysShowVertical,
                                   s.horizontalScrollbar, s.verticalScrollbar, s.scrollView);
        }

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar)
        {
            return BeginScrollView(position, scrollPosition, viewRect, kAlwaysShowScrollbars,
                                   kAlwaysShowScrollbars, horizontalScrollbar, verticalScrollbar);
        }

        // Without a background of the caller's it draws the skin's, as the
        // forms without the flags do.
        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              bool alwaysShowHorizontal, bool alwaysShowVertical,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar)
        {
            return BeginScrollView(position, scrollPosition, viewRect, alwaysShowHorizontal, alwaysShowVertical,
                                   horizontalScrollbar, verticalScrollbar, skin.scrollView);
        }

        // Opens a scroll view: what follows up to EndScrollView is drawn in
        // view coordinates, offset by the scroll position and clipped to the
        // visible part. Returns the scroll position for this and later events.
        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              bool alwaysShowHorizontal, bool alwaysShowVertical,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar,
                                              GUIStyle background)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(s_ScrollviewHash, FocusType.Passive);
            GUIScrollViewState state =
                (GUIScrollViewState)GUIUtility.GetStateObject(typeof(GUIScrollViewState), id);
            if (state.apply)
            {
                scrollPosition = state.scrollPosition;
                state.apply = false;
            }
            state.position = position;
            state.scrollPosition = scrollPosition;
            // The bar's margin is added here while the clip below takes it away.
            state.visibleRect = new Rect(viewRect.x, viewRect.y,
                                         position.width - verticalScrollbar.fixedWidth +
                                             verticalScrollbar.margin.left,
                                         position.height - horizontalScrollbar.fixedHeight +
                                             horizontalScrollbar.margin.top);
            s_ScrollViewStates.Push(state);

            Rect clip = position;
            Event evt = Event.current;
            switch (evt.type)
            {
            case kEventLayout:
                // The ids the two scrollbars take in other events, so that the
                // controls after the view keep theirs.
                AllocateScrollbarIDs();
                AllocateScrollbarIDs();
                break;
            case kEventUsed:
                break;
            default:
                bool needsHorizontal = alwaysShowHorizontal;
                bool needsVertical = alwaysShowVertical;
                if (needsHorizontal || clip.width < viewRect.width)
                {
                    clip.height -= horizontalScrollbar.fixedHeight + horizontalScrollbar.margin.top;
                    needsHorizontal = true;
                }
                if (needsVertical || clip.height < viewRect.height)
                {
                    clip.width -= verticalScrollbar.fixedWidth + verticalScrollbar.margin.left;
                    needsVertical = true;
                    // The vertical bar's room can make the view too wide.
                    if (!needsHorizontal && clip.width < viewRect.width)
                    {
                        clip.height -= horizontalScrollbar.fixedHeight + horizontalScrollbar.margin.top;
                        needsHorizontal = true;
                    }
                }
                if (evt.type == kRepaint && background != GUIStyle.none)
                    background.Draw(position, position.Contains(evt.mousePosition), false,
                                    needsHorizontal && needsVertical, false);
                if (needsHorizontal && horizontalScrollbar != GUIStyle.none)
                {
                    scrollPosition.x = HorizontalScrollbar(
                        new Rect(position.x, position.y + position.height - horizontalScrollbar.fixedHeight,
                                 clip.width, horizontalScrollbar.fixedHeight),
                        scrollPosition.x, clip.width, 0f, viewRect.width, horizontalScrollbar);
                }
                else
                {
                    AllocateScrollbarIDs();
                    scrollPosition.x = 0f;
                }
                if (needsVertical)
                {
                    scrollPosition.y = VerticalScrollbar(
                        new Rect(clip.x + clip.width + verticalScrollbar.margin.left, clip.y,
                                 verticalScrollbar.fixedWidth, clip.height),
                        scrollPosition.y, clip.height, 0f, viewRect.height, verticalScrollbar);
                }
                else
                {
                    scrollPosition.y = 0f;
                    AllocateScrollbarIDs();
                }
                break;
            }
            // Whole pixels, so the view's contents do not blur while scrolling.
            GUIClip.Push(clip, new Vector2(Mathf.Round(-scrollPosition.x - viewRect.x),
                                           Mathf.Round(-scrollPosition.y - viewRect.y)));
            Rect origin = GUIClip.Unclip(new Rect(0f, 0f, 0f, 0f));
            state.viewOrigin = new Vector2(origin.x, origin.y);
            return scrollPosition;
        }

        // The ids one scrollbar takes: its slider and its two arrows.
        private static void AllocateScrollbarIDs()
        {
            GUIUtility.GetControlID(s_SliderHash, FocusType.Passive);
            GUIUtility.GetControlID(s_RepeatButtonHash, FocusType.Passive);
            GUIUtility.GetControlID(s_RepeatButtonHash, FocusType.Passive);
        }

        // Closes the innermost scroll view. The wheel over it scrolls it by 20
        // pixels per unit of delta, from its next begin on.
        public static void EndScrollView()
        {
            // Checked before anything is popped, so a stray end leaves the
            // clip stack of the enclosing views as it is.
            if (s_ScrollViewStates.Count == 0)
                throw new InvalidOperationException("EndScrollView was called without a matching BeginScrollView");
            GUIScrollViewState state = (GUIScrollViewState)s_ScrollViewStates.Peek();
            GUIUtility.CheckOnGUI();
            GUIClip.Pop();
            s_ScrollViewStates.Pop();
            Event evt = Event.current;
            if (evt.type == kEventScrollWheel && state.position.Contains(evt.mousePosition))
            {
                state.scrollPosition += evt.delta * kWheelStep;
                state.apply = true;
                evt.Use();
            }
        }

        // Scrolls the innermost open scroll view just enough to show the
        // rectangle, given in the current coordinates.
        public static void ScrollTo(Rect position)
        {
            GUIScrollViewState view = TopScrollView();
            if (view == null)
                throw new NullReferenceException("ScrollTo was called with no scroll view open");
            view.ScrollTo(view.ToViewCoordinates(position));
        }

        // The innermost open scroll view, or null when none is open.
        internal static GUIScrollViewState TopScrollView()
        {
            if (s_ScrollViewStates.Count == 0)
                return null;
            return (GUIScrollViewState)s_ScrollViewStates.Peek();
        }
    }
}
