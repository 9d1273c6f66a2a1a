using VeltoEngine;

// The script a text field invokes when an entry is finished.
public class TextFieldFinishCounter : MonoBehaviour
{
    public int finished;

    public void Finished()
    {
        ++finished;
    }
}
