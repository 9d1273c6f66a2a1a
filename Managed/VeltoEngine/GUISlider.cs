using System;
using System.Runtime.CompilerServices;

// The slider tests drive the handler of one call directly.
[assembly: InternalsVisibleTo("ManagedGUISliderTests")]

namespace VeltoEngine
{
    // The drag of one slider id, kept across the events of a press.
    internal sealed class SliderState
    {
        internal float dragStartPos;
        internal float dragStartValue;
        internal bool isDragging;
    }

    // The thumb-and-trough logic of one slider call; scrollbars share it. A
    // value is built for every call and handles exactly one event.
    internal struct SliderHandler
    {
        private const int kMouseDown = 0;
        private const int kMouseUp = 1;
        private const int kMouseDrag = 3;
        private const int kRepaint = 7;

        // The largest step a held trough press pages, as a share of the thumb.
        private const float kPageShare = 0.9f;
        private const int kFirstStepDelayMs = 250;
        private const int kStepIntervalMs = 30;
        private const float kMinHitExtent = 12f;

        private readonly Rect position;
        private readonly float currentValue;
        private readonly float size;
        private readonly float start;
        private readonly float end;
        private readonly GUIStyle slider;
        private readonly GUIStyle thumb;
        private readonly bool horiz;
        private readonly int id;
        private Rect? m_ThumbRect;

        internal SliderHandler(Rect position, float currentValue, float size, float start, float end,
                               GUIStyle slider, GUIStyle thumb, bool horiz, int id)
        {
            this.position = position;
            this.currentValue = currentValue;
            this.size = size;
            this.start = start;
            this.end = end;
            this.slider = slider;
            this.thumb = thumb;
            this.horiz = horiz;
            this.id = id;
            m_ThumbRect = null;
        }

        internal float Handle()
        {
            if ((object)slider == null || (object)thumb == null)
                return currentValue;
            switch (CurrentEvent().GetTypeForControl(id))
            {
            case kMouseDown:
                return OnMouseDown();
            case kMouseDrag:
                return OnMouseDrag();
            case kMouseUp:
                return OnMouseUp();
            case kRepaint:
                return OnRepaint();
            default:
                return currentValue;
            }
        }

        private float OnMouseDown()
        {
            Event evt = CurrentEvent();
            if (!position.Contains(evt.mousePosition) || IsEmpty())
                return currentValue;
            // Reset first: a thumb press must not inherit the side of an
            // earlier trough paging, or resting on the thumb would end the drag.
            GUI.scrollTroughSide = 0;
            GUIUtility.hotControl = id;
            evt.Use();
            if (ThumbHitRect().Contains(evt.mousePosition))
            {
                BeginDrag(ClampedValue());
                return currentValue;
            }
            GUI.changed = true;
            if (PagesOnTroughClick())
            {
                GetSliderState().isDragging = false;
                GUI.nextScrollStepTime = LocalClock.now.AddMilliseconds(kFirstStepDelayMs);
                GUI.scrollTroughSide = TroughSideOfMouse();
                return PageStepValue();
            }
            float value = ValueAtMouse();
            BeginDrag(value);
            return ClampValue(value);
        }

        private float OnMouseDrag()
        {
            if (GUIUtility.hotControl != id)
                return currentValue;
            SliderState state = GetSliderState();
            if (!state.isDragging)
                return currentValue;
            GUI.changed = true;
            CurrentEvent().Use();
            float moved = MouseAlongAxis() - state.dragStartPos;
            return ClampValue(state.dragStartValue + moved / PixelsPerValue());
        }

        private float OnMouseUp()
        {
            if (GUIUtility.hotControl == id)
            {
                CurrentEvent().Use();
                GUIUtility.hotControl = 0;
            }
            return currentValue;
        }

        private float OnRepaint()
        {
            slider.Draw(position, GUIContent.none, id);
            thumb.Draw(ThumbRect(), GUIContent.none, id);

            Vector2 mouse = CurrentEvent().mousePosition;
            if (GUIUtility.hotControl != id || !position.Contains(mouse) || IsEmpty())
                return currentValue;
            if (ThumbRect().Contains(mouse))
            {
                // Paging stops once the thumb has reached the finger.
                if (GUI.scrollTroughSide != 0)
                    GUIUtility.hotControl = 0;
                return currentValue;
            }
            GUI.InternalRepaintEditorWindow();
            DateTime now = LocalClock.now;
            if (now < GUI.nextScrollStepTime)
                return currentValue;
            if (TroughSideOfMouse() != GUI.scrollTroughSide)
                return currentValue;
            GUI.nextScrollStepTime = now.AddMilliseconds(kStepIntervalMs);
            if (PagesOnTroughClick())
            {
                GetSliderState().isDragging = false;
                GUI.changed = true;
                return PageStepValue();
            }
            return ClampedValue();
        }

        // ---- Measures

        internal float ThumbSize()
        {
            if (horiz)
                return thumb.fixedWidth != 0f ? thumb.fixedWidth : thumb.padding.horizontal;
            return thumb.fixedHeight != 0f ? thumb.fixedHeight : thumb.padding.vertical;
        }

        internal float PixelsPerValue()
        {
            if (horiz)
                return (position.width - slider.padding.horizontal - ThumbSize()) / (end - start);
            return (position.height - slider.padding.vertical - ThumbSize()) / (end - start);
        }

        internal float MinValue()
        {
            return Math.Min(start, end);
        }

        // Below MinValue when the thumb is larger than the range.
        internal float MaxValue()
        {
            return Math.Max(start, end) - size;
        }

        internal float ClampValue(float value)
        {
            float min = MinValue();
            if (value < min)
                return min;
            float max = MaxValue();
            return value > max ? max : value;
        }

        internal float ClampedValue()
        {
            return ClampValue(currentValue);
        }

        internal float MouseAlongAxis()
        {
            Vector2 mouse = CurrentEvent().mousePosition;
            return horiz ? mouse.x - position.x : mouse.y - position.y;
        }

        internal bool IsEmpty()
        {
            return start == end;
        }

        internal bool PagesOnTroughClick()
        {
            return size != 0f && GUI.usePageScrollbars;
        }

        internal Rect ThumbRect()
        {
            if (!m_ThumbRect.HasValue)
                m_ThumbRect = CalcThumbRect();
            return m_ThumbRect.Value;
        }

        private Rect CalcThumbRect()
        {
            RectOffset pad = slider.padding;
            float v = ClampedValue();
            float k = PixelsPerValue();
            float t = ThumbSize();
            if (horiz)
            {
                if (start < end)
                    return new Rect((v - start) * k + position.x + pad.left, position.y + pad.top, size * k + t,
                                    position.height - (pad.top + pad.bottom));
                // The reversed thumb spans the slider's full height.
                return new Rect((v + size - start) * k + position.x + pad.left, position.y, size * -k + t,
                                position.height);
            }
            if (start < end)
                return new Rect(position.x + pad.left, (v - start) * k + position.y + pad.top,
                                position.width - (pad.left + pad.right), size * k + t);
            return new Rect(position.x + pad.left, (v + size - start) * k + position.y + pad.top,
                            position.width - (pad.left + pad.right), size * -k + t);
        }

        // The thumb, grown to a size a finger can hit.
        internal Rect ThumbHitRect()
        {
            Rect r = ThumbRect();
            if (r.width < kMinHitExtent)
            {
                r.x -= (kMinHitExtent - r.width) * 0.5f;
                r.width = kMinHitExtent;
            }
            if (r.height < kMinHitExtent)
            {
                r.y -= (kMinHitExtent - r.height) * 0.5f;
                r.height = kMinHitExtent;
            }
            return r;
        }

        // The value that centres the thumb on the mouse.
        internal float ValueAtMouse()
        {
            Rect r = ThumbRect();
            float half = (horiz ? r.width : r.height) * 0.5f;
            return (MouseAlongAxis() - half) / PixelsPerValue() + start - size * 0.5f;
        }

        internal float PageStepBoundary()
        {
            Rect r = ThumbRect();
            return horiz ? r.x + r.width - position.x : r.y + r.height - position.y;
        }

        internal float PageStepValue()
        {
            float sign = end >= start ? 1f : -1f;
            if (MouseAlongAxis() > PageStepBoundary())
                return ClampValue(currentValue + size * sign * kPageShare);
            return ClampValue(currentValue - size * sign * kPageShare);
        }

        // Which side of the thumb the mouse is on, in absolute coordinates.
        internal int TroughSideOfMouse()
        {
            Rect r = ThumbRect();
            Vector2 mouse = CurrentEvent().mousePosition;
            if (horiz)
                return r.x < mouse.x ? 1 : -1;
            return r.y < mouse.y ? 1 : -1;
        }

        internal void BeginDrag(float value)
        {
            SliderState state = GetSliderState();
            state.dragStartPos = MouseAlongAxis();
            state.dragStartValue = value;
            state.isDragging = true;
        }

        private SliderState GetSliderState()
        {
            return (SliderState)GUIUtility.GetStateObject(typeof(SliderState), id);
        }

        private static Event CurrentEvent()
        {
            return Event.current;
        }
    }

    public partial class GUI
    {
        public static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue)
        {
            return HorizontalSlider(position, value, leftValue, rightValue, skin.horizontalSlider,
                                    skin.horizontalSliderThumb);
        }

        public static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue,
                                             GUIStyle slider, GUIStyle thumb)
        {
            return DoSlider(position, value, leftValue, rightValue, slider, thumb, true);
        }

        public static float VerticalSlider(Rect position, float value, float topValue, float bottomValue)
        {
            return VerticalSlider(position, value, topValue, bottomValue, skin.verticalSlider,
                                  skin.verticalSliderThumb);
        }

        public static float VerticalSlider(Rect position, float value, float topValue, float bottomValue,
                                           GUIStyle slider, GUIStyle thumb)
        {
            return DoSlider(position, value, topValue, bottomValue, slider, thumb, false);
        }

        // A plain slider: its thumb has no length in value units.
        private static float DoSlider(Rect position, float value, float start, float end, GUIStyle slider,
                                      GUIStyle thumb, bool horiz)
        {
            int id = GUIUtility.GetControlID(s_SliderHash, FocusType.Native, position);
            return Slider(position, value, 0f, start, end, slider, thumb, horiz, id);
        }

        // The shared body of sliders and scrollbars: size is the thumb's
        // length in value units (0 for a plain slider).
        public static float Slider(Rect position, float value, float size, float start, float end, GUIStyle slider,
                                   GUIStyle thumb, bool horiz, int id)
        {
            GUIUtility.CheckOnGUI();
            return new SliderHandler(position, value, size, start, end, slider, thumb, horiz, id).Handle();
        }
    }
}
