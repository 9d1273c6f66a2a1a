#pragma once
// The Bullet side of the kit's meshes, shared by the kit's own sources only.

#include "Runtime/Dynamics/PhysicsKit.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <memory>

struct KitTriangleMesh::Impl
{
    std::unique_ptr<btTriangleIndexVertexArray> arrays;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    // The stored tree, rebuilt in place (as Bullet's base tree class: see
    // AsOptimizedBvh) either in an aligned block of its own (btAlignedFree)
    // or in the cooked stream's buffer the mesh took over (std::free).
    void* treeBlock = nullptr;
    void* streamBuffer = nullptr;
    btQuantizedBvh* tree = nullptr;
    std::unique_ptr<btTriangleInfoMap> edgeInfo;

    // The inner-edge table, made on first demand.
    void EnsureEdgeInfo();
};

// The Bullet shape of a mesh shape descriptor over its kit mesh.
std::unique_ptr<btCollisionShape> MakeKitMeshShape(const KitShapeDesc& desc, float margin);
