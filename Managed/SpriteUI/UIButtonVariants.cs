using System.Collections;
using VeltoEngine;

// A push button that drives the UI manager's ray pointer: held while it is
// pressed in repeat mode, one press per invoke event otherwise.
public class UIRayTriggerButton : UIPushButton
{
    public static new UIRayTriggerButton Create(string name, Vector3 position)
    {
        return ControlRules.Place<UIRayTriggerButton>(name, position, Quaternion.identity);
    }

    public static new UIRayTriggerButton Create(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIRayTriggerButton>(name, position, rotation);
    }

    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (destroyed)
            return;
        if (acceptsInput && !hidden && UIManager.HasInstance)
        {
            // The state before this event decides: the press that enters
            // PRESSED still reads as released, the release as held.
            if (repeatWhilePressed)
                UIManager.Instance.RayState = currentState == (int)BUTTON_STATE.PRESSED ? 2 : 0;
            else if (pointer.eventKind == invokeOnEvent)
                UIManager.Instance.RayState = 1;
        }
        base.HandlePointer(ref pointer);
    }
}

// A push button that runs one command of the panel navigator on its invoke
// event.
public class UINavigatorButton : UIPushButton
{
    public enum NAV_COMMAND
    {
        SHOW_PANEL = 0,
        SHOW_PANEL_FORWARD = 1,
        SHOW_PANEL_BACK = 2,
        HIDE_IF_SHOWN = 3,
        HIDE_CURRENT_PANEL = 4,
        SHOW_OR_HIDE = 5,
        NEXT_PANEL = 6,
        GO_BACK = 7,
        SHOW_PANEL_AT_ONCE = 8,
        HIDE_CURRENT_AT_ONCE = 9,
    }

    public UIPanelNavigator navigator;
    public string panelName;
    public NAV_COMMAND command;
    public bool releaseOtherPointers = true;

    public static new UINavigatorButton Create(string name, Vector3 position)
    {
        return ControlRules.Place<UINavigatorButton>(name, position, Quaternion.identity);
    }

    public static new UINavigatorButton Create(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UINavigatorButton>(name, position, rotation);
    }

    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (destroyed)
            return;
        if (!acceptsInput || hidden || pointer.eventKind != invokeOnEvent)
        {
            base.HandlePointer(ref pointer);
            return;
        }
        if (navigator == null)
            navigator = UIPanelNavigator.Instance;
        if (navigator == null)
        {
            base.HandlePointer(ref pointer);
            return;
        }
        if (releaseOtherPointers && UIManager.HasInstance)
            UIManager.Instance.ReleaseOtherPointers(pointer.id);
        RunCommand();
        base.HandlePointer(ref pointer);
    }

    private bool PanelIsCurrent()
    {
        UIPanelBase current = navigator.ActivePanel;
        return current != null && string.Equals(current.name, panelName, System.StringComparison.OrdinalIgnoreCase);
    }

    private void RunCommand()
    {
        switch (command)
        {
            case NAV_COMMAND.SHOW_PANEL:
                navigator.ShowPanel(panelName, 2);
                break;
            case NAV_COMMAND.SHOW_PANEL_FORWARD:
                navigator.ShowPanel(panelName, 0);
                break;
            case NAV_COMMAND.SHOW_PANEL_BACK:
                navigator.ShowPanel(panelName, 1);
                break;
            case NAV_COMMAND.HIDE_IF_SHOWN:
                if (PanelIsCurrent())
                    navigator.HideCurrentPanel(0);
                break;
            case NAV_COMMAND.HIDE_CURRENT_PANEL:
                navigator.HideCurrentPanel(0);
                break;
            case NAV_COMMAND.SHOW_OR_HIDE:
                if (PanelIsCurrent())
                    navigator.HideCurrentPanel(0);
                else
                    navigator.ShowPanel(panelName, 2);
                break;
            case NAV_COMMAND.NEXT_PANEL:
                navigator.ShowNextPanel();
                break;
            case NAV_COMMAND.GO_BACK:
                navigator.GoBack();
                break;
            case NAV_COMMAND.SHOW_PANEL_AT_ONCE:
                navigator.ShowPanelImmediate(panelName, 2);
                break;
            case NAV_COMMAND.HIDE_CURRENT_AT_ONCE:
                navigator.HideCurrentPanelImmediate(0);
                break;
        }
    }

    public override void CopyControl(SpriteRoot s, ControlCopyMask mask)
    {
        base.CopyControl(s, mask);
        var source = s as UINavigatorButton;
        if (source == null || (mask & ControlCopyMask.Options) == 0)
            return;
        navigator = source.navigator;
        command = source.command;
        panelName = source.panelName;
    }
}

// A push button that brings a panel in and loads a level the frame after
// the panel's show transition ends (without a panel, after the delay).
public class UIPanelButton : UIPushButton
{
    public string levelName;
    public UIPanelBase panel;
    // One load at most waits on the panel, however often the button is
    // pressed during one transition.
    private bool loadPending;

    public static new UIPanelButton Create(string name, Vector3 position)
    {
        return ControlRules.Place<UIPanelButton>(name, position, Quaternion.identity);
    }

    public static new UIPanelButton Create(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIPanelButton>(name, position, rotation);
    }

    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (destroyed)
            return;
        base.HandlePointer(ref pointer);
        if (!acceptsInput || hidden || pointer.eventKind != invokeOnEvent)
            return;
        if (panel == null)
        {
            Invoke("BeginLevelLoad", invokeDelay);
            return;
        }
        // A container of another kind counts as none.
        var nav = panel.Group as UIPanelNavigator;
        if (!loadPending)
        {
            loadPending = true;
            panel.AddTransitionEndDelegate(OnPanelTransitionEnd);
        }
        if (nav != null)
            nav.ShowPanel(panel);
        else
            panel.StartTransition(0);
        // A panel already shown starts no transition: nothing would end.
        if (loadPending && !panel.TransitionRunning)
        {
            loadPending = false;
            StartCoroutine(LoadLevelNextFrame());
        }
    }

    public void OnPanelTransitionEnd(UIPanelBase ended, KitTransition transition)
    {
        // A callback left from a load already started.
        if (!loadPending)
            return;
        loadPending = false;
        StartCoroutine(LoadLevelNextFrame());
    }

    public void BeginLevelLoad()
    {
        StartCoroutine(LoadLevelNextFrame());
    }

    public IEnumerator LoadLevelNextFrame()
    {
        yield return null;
        Application.LoadLevelAsync(levelName);
    }

    public override void CopyControl(SpriteRoot s, ControlCopyMask mask)
    {
        base.CopyControl(s, mask);
        var source = s as UIPanelButton;
        if (source == null || (mask & ControlCopyMask.Options) == 0)
            return;
        levelName = source.levelName;
        panel = source.panel;
    }
}

// A push button that opens a web link on its invoke event, when the
// network can be reached.
public class UILinkButton : UIPushButton
{
    public string linkAddress;

    public static new UILinkButton Create(string name, Vector3 position)
    {
        return ControlRules.Place<UILinkButton>(name, position, Quaternion.identity);
    }

    public static new UILinkButton Create(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UILinkButton>(name, position, rotation);
    }

    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (destroyed)
            return;
        base.HandlePointer(ref pointer);
        if (acceptsInput && !hidden && pointer.eventKind == invokeOnEvent)
            Invoke("OpenLink", invokeDelay);
    }

    public void OpenLink()
    {
        if (Application.internetReachability != NetworkReachability.NotReachable)
            Application.OpenURL(linkAddress);
    }

    public override void CopyControl(SpriteRoot s, ControlCopyMask mask)
    {
        base.CopyControl(s, mask);
        var source = s as UILinkButton;
        if (source != null && (mask & ControlCopyMask.Options) != 0)
            linkAddress = source.linkAddress;
    }
}
