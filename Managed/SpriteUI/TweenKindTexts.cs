// The messages the transform tweens send their subjects after every value
// they write, so that scripts on the object and below it can follow the move
// (a collider resized, a shadow placed); no receiver is needed.
public static partial class SpriteUIConstants
{
    public const string TweenTranslatedMessage = "OnTweenTranslated";
    public const string TweenRotatedMessage = "OnTweenRotated";
    public const string TweenScaledMessage = "OnTweenScaled";
}
