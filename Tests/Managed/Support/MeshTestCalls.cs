using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only calls of the mesh tests (Tests/Managed/MeshTestCalls.cpp).
    public static class MeshTestCalls
    {
        // An ellipsoid emitter added to the game object.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern ParticleEmitter AddEllipsoidEmitter(GameObject gameObject);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int ParticleCount(ParticleEmitter emitter);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsEmitting(ParticleEmitter emitter);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void LocalVelocity(ParticleEmitter emitter, out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void EmitterPosition(ParticleEmitter emitter, out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetWorldSpace(ParticleEmitter emitter, bool worldSpace);

        // The number of indices in the mesh's collision triangles.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int CollisionTriangleIndexCount(Mesh mesh);

        // The instance ID the filter stores, whether or not the mesh lives.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int SharedMeshID(MeshFilter filter);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int InstanceID(Object obj);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsTwinOfItsNative(Mesh mesh);

        // The skinned renderer's stored bone list: its length, and the
        // instance ID at an index (-1 past the end).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int BoneCount(SkinnedMeshRenderer renderer);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int BoneID(SkinnedMeshRenderer renderer, int index);

        // How often the text mesh rebuilt its mesh, and that mesh's vertex count.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int TextMeshRebuildCount(TextMesh textMesh);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int TextMeshVertexCount(TextMesh textMesh);
    }
}
