using VeltoEngine;

// The script whose Update the update-pass benchmark calls.
public class BenchmarkUpdate : MonoBehaviour
{
    public int count;
    void Update() { count++; }
}
