// What the sprite clip pump steps: an item that advances its animation by
// real time and carries its own two list links (a sprite outside the list
// has both links empty).
public interface ISpritePumpItem
{
    // Advances by the given real time; whether it still plays (the pump does
    // not look: an item that has finished leaves the list itself).
    bool StepAnimation(float seconds);

    ISpritePumpItem PrevItem { get; set; }

    ISpritePumpItem NextItem { get; set; }
}
