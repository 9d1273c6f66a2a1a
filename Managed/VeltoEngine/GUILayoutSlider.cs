namespace VeltoEngine
{
    // The horizontal slider of automatic layout.
    public partial class GUILayout
    {
        // A slider shows no text: this only gives it a text line's height in
        // its style.
        private const string kSliderMeasureText = "mmmm";

        public static float HorizontalSlider(float value, float leftValue, float rightValue,
                                             params GUILayoutOption[] options)
        {
            return DoHorizontalSlider(value, leftValue, rightValue, GUI.skin.horizontalSlider,
                                      GUI.skin.horizontalSliderThumb, options);
        }

        // The sprite toolkit's name for the same control.
        public static float SliderBar(float value, float left, float right, params GUILayoutOption[] options)
        {
            return HorizontalSlider(value, left, right, options);
        }

        internal static float DoHorizontalSlider(float value, float leftValue, float rightValue, GUIStyle slider,
                                                 GUIStyle thumb, GUILayoutOption[] options)
        {
            Rect position = GUILayoutUtility.GetRect(GUIContent.Temp(kSliderMeasureText), slider, options);
            return GUI.HorizontalSlider(position, value, leftValue, rightValue, slider, thumb);
        }
    }
}
