using System.Diagnostics;
using VeltoEngine;

// The scrolling list's benchmark (Benchmarks/SpriteUIBenchmarks.cpp): two
// columns of 12-unit items behind the same 100 x 100 viewport (about eight
// items in view), one of 100 items and one of 10,000, scrolled the same
// steady way (3 units a step, back and forth over 1,000 units); each step's
// visibility update is timed on both (the content root's move is not).
public static class ListVisibilityBenchmark
{
    private static UIScrollingList shortList;
    private static UIScrollingList longList;
    private static readonly Stopwatch shortWatch = new Stopwatch();
    private static readonly Stopwatch longWatch = new Stopwatch();
    private static readonly Stopwatch shortBareWatch = new Stopwatch();
    private static readonly Stopwatch longBareWatch = new Stopwatch();
    private static float bareSum;
    private static int step;
    public static int shownShort;
    public static int shownLong;

    public static bool Setup()
    {
        shortList = MakeList("bench list of 100", 100, -5000f);
        longList = MakeList("bench list of 10000", 10000, 5000f);
        return shortList.ItemCount == 100 && longList.ItemCount == 10000;
    }

    private static UIScrollingList MakeList(string name, int count, float x)
    {
        var owner = new GameObject(name);
        owner.active = false;
        owner.transform.position = new Vector3(x, 0f, 0f);
        var list = (UIScrollingList)owner.AddComponent(typeof(UIScrollingList));
        list.layoutAxis = UIScrollingList.LIST_AXIS.ALONG_Y;
        list.viewportSize = new Vector2(100f, 100f);
        list.gapAtEnds = false;
        list.dragScrolling = false;
        list.layOutOnAdd = false;
        owner.active = true;
        list.Start();
        for (int i = 0; i < count; ++i)
            list.AttachItem((IUIListObject)new GameObject(name + " item").AddComponent(typeof(BenchListItem)));
        list.LayOut();
        return list;
    }

    // The scroll's move of the content root, untimed: the engine's cost of
    // moving a parent grows with its children, whatever the list does.
    private static void MoveTo(UIScrollingList list, float offset)
    {
        list.scrollFraction = offset / list.ScrollableLength;
        list.contentRoot.transform.localPosition = new Vector3(0f, offset, 0f);
    }

    public static void ResetTimes()
    {
        shortWatch.Reset();
        longWatch.Reset();
        shortBareWatch.Reset();
        longBareWatch.Reset();
    }

    // `steps` steps of the scroll on both lists.
    public static void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
        {
            ++step;
            int phase = step % 666;
            float offset = 3f * (phase < 333 ? phase : 666 - phase);
            MoveTo(shortList, offset);
            shortWatch.Start();
            shortList.UpdateItemVisibility();
            shortWatch.Stop();
            MoveTo(longList, offset);
            longWatch.Start();
            longList.UpdateItemVisibility();
            longWatch.Stop();
        }
        shownShort = shortList.shownItems.Count;
        shownLong = longList.shownItems.Count;
    }

    // The same scroll with, in place of the update, a bare read of the
    // positions of the ten items in view: what reading the moved content
    // costs on each list, without the list's walk.
    public static void RunBare(int steps)
    {
        for (int i = 0; i < steps; ++i)
        {
            ++step;
            int phase = step % 666;
            float offset = 3f * (phase < 333 ? phase : 666 - phase);
            int first = (int)(offset / 12f);
            MoveTo(shortList, offset);
            shortBareWatch.Start();
            float sum = ReadPositions(shortList, first);
            shortBareWatch.Stop();
            MoveTo(longList, offset);
            longBareWatch.Start();
            sum += ReadPositions(longList, first);
            longBareWatch.Stop();
            bareSum += sum;
        }
    }

    private static float ReadPositions(UIScrollingList list, int first)
    {
        float sum = list.contentRoot.transform.localPosition.y;
        for (int k = first; k < first + 10; ++k)
            sum += ((Component)list.items[k]).transform.localPosition.y;
        return sum;
    }

    public static double ShortBareSeconds()
    {
        return shortBareWatch.Elapsed.TotalSeconds;
    }

    public static double LongBareSeconds()
    {
        return longBareWatch.Elapsed.TotalSeconds;
    }

    public static double ShortSeconds()
    {
        return shortWatch.Elapsed.TotalSeconds;
    }

    public static double LongSeconds()
    {
        return longWatch.Elapsed.TotalSeconds;
    }

    public static int ShownShort()
    {
        return shownShort;
    }

    public static int ShownLong()
    {
        return shownLong;
    }
}

// An item of 80 x 12 that draws nothing.
public class BenchListItem : MonoBehaviour, IUIListObject
{
    private UIScrollingList owner;
    private int index;
    private Rect3D clip;
    private bool clipped;
    private bool chosen;
    private string caption;
    private Camera view;

    public bool IsComposite
    {
        get { return false; }
    }

    public void ComputeOuterBounds()
    {
    }

    public Vector2 UpperLeftBound
    {
        get { return new Vector2(-40f, 6f); }
    }

    public Vector2 LowerRightBound
    {
        get { return new Vector2(40f, -6f); }
    }

    public void SetHidden(bool hide)
    {
    }

    public bool IsBatched
    {
        get { return false; }
    }

    public Rect3D ClippingRect
    {
        get { return clip; }
        set
        {
            clip = value;
            clipped = true;
        }
    }

    public bool Clipped
    {
        get { return clipped; }
        set { clipped = value; }
    }

    public void Unclip()
    {
        clipped = false;
    }

    public void FitCollider()
    {
    }

    public UIScrollingList OwnerList
    {
        set { owner = value; }
        get { return owner; }
    }

    public int ListIndex
    {
        get { return index; }
        set { index = value; }
    }

    public string Caption
    {
        get { return caption; }
        set { caption = value; }
    }

    public SpriteText TextComponent
    {
        get { return null; }
    }

    public bool Chosen
    {
        get { return chosen; }
        set { chosen = value; }
    }

    public void DeleteParts()
    {
    }

    public Camera RenderCamera
    {
        get { return view; }
        set { view = value; }
    }
}
