namespace VeltoEngine
{
    public sealed class NetworkView : Behaviour
    {
    }
}
