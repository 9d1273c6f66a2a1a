using VeltoEngine;

// The scripts whose fields the field-serialization benchmark reads.
#pragma warning disable 649
public class BenchmarkPoints : MonoBehaviour
{
    public Vector3[] points;
}

public class BenchmarkThirtyTwoInts : MonoBehaviour
{
    public int i00, i01, i02, i03, i04, i05, i06, i07, i08, i09, i10, i11, i12, i13, i14, i15;
    public int i16, i17, i18, i19, i20, i21, i22, i23, i24, i25, i26, i27, i28, i29, i30, i31;
}
#pragma warning restore 649
