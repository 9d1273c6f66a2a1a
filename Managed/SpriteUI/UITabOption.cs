using VeltoEngine;

// A radio option that shows a panel while it is on: the tabs of a menu. The
// panel is shown and hidden through its navigator when there is one. A
// toggling tab chosen again hides its panel and goes off.
public class UITabOption : UIRadioOption
{
    public UIPanelNavigator navigator;
    public UIPanelBase targetPanel;
    public bool togglesPanel;
    public bool startShown = true;
    // What the tab believes of its panel; a panel moved by other means is
    // not noticed.
    public bool panelShown = true;
    public bool handlingInput;

    public static new UITabOption Create(string name, Vector3 position)
    {
        return ControlRules.Place<UITabOption>(name, position, Quaternion.identity);
    }

    public static new UITabOption Create(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UITabOption>(name, position, rotation);
    }

    public override bool IsOn
    {
        get { return base.IsOn; }
        set
        {
            base.IsOn = value;
            if (togglesPanel)
            {
                // The pointer handling operates the panel itself.
                if (handlingInput)
                    return;
            }
            else if (panelShown == value)
            {
                return;
            }
            if (navigator != null)
            {
                // Without a panel the navigator is left alone.
                if (targetPanel != null)
                {
                    if (value)
                        navigator.ShowPanelInDirection(targetPanel, 0);
                    else if (ReferenceEquals(navigator.ActivePanel, targetPanel))
                        navigator.HideCurrentPanel();
                }
            }
            else if (targetPanel != null)
            {
                if (value)
                    targetPanel.StartShowTransition();
                else
                    targetPanel.StartHideTransition();
            }
            panelShown = value;
        }
    }

    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (destroyed)
            return;
        handlingInput = true;
        try
        {
            base.HandlePointer(ref pointer);
            if (acceptsInput && !hidden && targetPanel != null && pointer.eventKind == invokeOnEvent)
                OperatePanel();
        }
        finally
        {
            handlingInput = false;
        }
    }

    public void OperatePanel()
    {
        if (!togglesPanel)
        {
            if (navigator != null)
                navigator.ShowPanelInDirection(targetPanel, 0);
            else
                targetPanel.StartShowTransition();
            return;
        }
        if (navigator != null)
        {
            if (ReferenceEquals(navigator.ActivePanel, targetPanel))
            {
                navigator.HideCurrentPanel(0);
                panelShown = false;
            }
            else
            {
                navigator.ShowPanel(targetPanel);
                panelShown = true;
            }
        }
        else
        {
            if (panelShown)
                targetPanel.StartHideTransition();
            else
                targetPanel.StartShowTransition();
            panelShown = !panelShown;
        }
        // The tab is on exactly while its panel shows.
        base.IsOn = panelShown;
    }

    public override void Start()
    {
        if (started)
            return;
        base.Start();
        if (Application.isPlaying)
        {
            if (navigator == null && targetPanel != null && targetPanel.Group != null)
                navigator = targetPanel.Group as UIPanelNavigator;
            panelShown = startShown;
            IsOn = startShown;
        }
        ReHideManaged();
    }

    public override void CopyControl(SpriteRoot s, ControlCopyMask mask)
    {
        base.CopyControl(s, mask);
        var source = s as UITabOption;
        if (source == null)
            return;
        if ((mask & ControlCopyMask.Options) != 0)
        {
            togglesPanel = source.togglesPanel;
            navigator = source.navigator;
            targetPanel = source.targetPanel;
            startShown = source.startShown;
        }
        if ((mask & ControlCopyMask.Condition) != 0)
            IsOn = source.IsOn;
    }
}
