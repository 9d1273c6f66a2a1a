using VeltoEngine;

// The script of the physics-push scene (velto-data player-folder --scene
// physics-push --script PushedCube VeltoPlayerPhysicsScripts.dll): pushes its
// cube along +x once and logs each collision that starts, and after 70
// frames how many there were.
public class PushedCube : MonoBehaviour
{
    private int m_Entered;
    private int m_Updates;

    void Start()
    {
        rigidbody.AddForce(new Vector3(400, 0, 0));
    }

    void OnCollisionEnter(Collision collision)
    {
        ++m_Entered;
        Debug.Log("PushedCube: OnCollisionEnter " + m_Entered + " with " + collision.gameObject.name);
    }

    void Update()
    {
        if (++m_Updates == 70)
            Debug.Log("PushedCube: " + m_Entered + " collision(s) entered by frame 70");
    }
}
