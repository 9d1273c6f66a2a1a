using VeltoEngine;

// How the UI manager and containers address every UI object. The member
// order is fixed: implementers' tables count on it.
public interface IUIObject
{
    bool InputEnabled { get; set; }
    // Whether the object, going away, has the manager drop it as every
    // pointer's target.
    bool ReleasePointersWhenOff { get; set; }
    // The object that shall receive this pointer (usually itself); none
    // makes the hit count as one outside the UI.
    IUIObject ResolveReceiver(ref POINTER_INFO pointer);
    IUIObjectGroup Group { get; set; }
    GameObject gameObject { get; }
    Transform transform { get; }
    string ToString();
    string name { get; }
    bool AskToJoinGroup(IUIObjectGroup cont);
    // True when the object accepts keyboard focus.
    bool TakeKeyFocus();
    // Every event the manager dispatches arrives here.
    void HandlePointer(POINTER_INFO pointer);
    void SetPointerListener(UIInputDelegate listener);
    void AddPointerListener(UIInputDelegate listener);
    void RemovePointerListener(UIInputDelegate listener);
    void SetChangeListener(UIValueChangedDelegate listener);
    void AddChangeListener(UIValueChangedDelegate listener);
    void RemoveChangeListener(UIValueChangedDelegate listener);
}

public interface IDragAndDrop
{
    object AppData { get; set; }
    bool CanDrag { get; set; }
    int DropLayers { get; set; }
    // Setting false during a drag cancels it.
    bool DragActive { get; set; }
    GameObject TargetUnder { get; set; }
    bool DropAccepted { get; set; }
    float LiftDistance { get; set; }
    int ReturnEasing { get; set; }
    float ReturnDuration { get; set; }
    void FollowPointer(POINTER_INFO pointer);
    void AbortDrag();
    void HandleDragEvent(KitDragDropParams parms);
    void AddDragListener(UIDragDropDelegate listener);
    void RemoveDragListener(UIDragDropDelegate listener);
    void SetDragListener(UIDragDropDelegate listener);
}

// A UI object that takes typed text.
public interface IKeyFocusable
{
    void DropKeyFocus();
    // The new text and caret; returns the text the object accepted.
    string AcceptTypedText(string text, ref int insert);
    // Fills the keyboard's settings and caret; returns the current text.
    string GetTextForKeyboard(ref KEYBOARD_INFO info);
    void FinishEntry();
    void SetFinishListener(UIFinishDelegate listener);
    string CurrentText { get; }
}

// A panel or list holding UI objects and the objects its transitions move.
public interface IUIObjectGroup
{
    void AddMember(GameObject obj);
    void RemoveMember(GameObject obj);
    void AddAnimated(GameObject obj);
    void RemoveAnimated(GameObject obj);
}
