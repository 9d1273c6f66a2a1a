using System.Globalization;
using VeltoEngine;

// The level-select grid: pages of twelve level buttons, four to a row, up
// to one past the highest finished level, that one with a yellow number.
public class LevelGrid : MonoBehaviour
{
    const int ButtonsPerPage = 12;
    const int Columns = 4;
    const float ColumnStep = 60.0f;
    const float FirstColumnX = -90.0f;
    const float RowStep = 40.0f;
    const float FirstRowY = 40.0f;

    public SpriteControlBase nextPageButton;
    public SpriteControlBase prevPageButton;
    public UIPushButton levelButtonPrefab;
    public int page;

    void Start()
    {
        Invoke("BuildPage", 0.01f);
    }

    public int PageCount
    {
        get { return (SettingsStore.HighestLevel + 2 + ButtonsPerPage - 1) / ButtonsPerPage; }
    }

    public void NextPage()
    {
        if (page < PageCount - 1)
        {
            ++page;
            BuildPage();
        }
    }

    public void PrevPage()
    {
        if (page > 0)
        {
            --page;
            BuildPage();
        }
    }

    public void BuildPage()
    {
        foreach (LevelButton old in GetComponentsInChildren<LevelButton>(true))
            Destroy(old.gameObject);

        int highest = SettingsStore.HighestLevel;
        int pages = PageCount;
        prevPageButton.InputEnabled = page > 0;
        nextPageButton.InputEnabled = page < pages - 1;
        Debug.Log(string.Format(GameLiterals.GridPageLog, highest, pages));

        for (int slot = 0; slot < ButtonsPerPage; ++slot)
        {
            int level = page * ButtonsPerPage + slot;
            if (level >= LevelRecord.Count)
                break;
            Debug.Log(string.Format(GameLiterals.GridLevelLog, level));
            var button = (UIPushButton)Instantiate(levelButtonPrefab);
            // A template kept switched off in the scene gives switched-off copies.
            button.gameObject.active = true;
            button.transform.parent = transform;
            button.transform.localPosition = new Vector3((slot % Columns) * ColumnStep + FirstColumnX,
                                                         FirstRowY - (slot / Columns) * RowStep, 0.0f);
            button.GetComponent<LevelButton>().levelIndex = level;
            button.Caption = (level + 1).ToString(CultureInfo.InvariantCulture);
            if (highest < level)
            {
                Debug.Log(GameLiterals.GridNextLevelLog);
                if (button.textObject != null)
                    button.textObject.SetColor(Color.yellow);
                break;
            }
        }

        gameObject.SendMessage(GameLiterals.PageBuiltMessage, SendMessageOptions.DontRequireReceiver);
    }

    // Reached by message from a level button of the grid.
    public void OnLevelButton(LevelButton relay)
    {
        Debug.Log(string.Format(GameLiterals.LevelChosenLog, relay.levelIndex));
        GameBootstrap.LoadLevel(relay.levelIndex);
    }
}
