using VeltoEngine;

// A panel with the four standard transitions and nothing more.
public class UIBasicPanel : UIPanelBase
{
    public KitTransitionGroup transitions = new KitTransitionGroup(SpriteUIConstants.StandardPanelTransitions());

    public override KitTransitionGroup TransitionSet
    {
        get { return transitions; }
    }

    public static UIBasicPanel Create(string objectName, Vector3 position)
    {
        return Create(objectName, position, Quaternion.identity);
    }

    public static UIBasicPanel Create(string objectName, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIBasicPanel>(objectName, position, rotation);
    }
}
