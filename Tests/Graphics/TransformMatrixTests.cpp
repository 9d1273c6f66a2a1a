// World matrices of transforms: the cache fill and its reuse of cached
// ancestors, the walking computation, combined scale kinds, the uncached
// world-to-local and scale matrices, and the world setters built on them.
#include "Tests/Graphics/TransformTestSupport.h"

#include <cmath>

namespace
{
// Expected values come from the three local getters alone, so they do not pass through the world
// matrix calls being checked.
Matrix4x4f LocalTRS(const Transform& t)
{
    Matrix4x4f m;
    m.SetTRS(t.GetLocalPosition(), t.GetLocalRotation(), t.GetLocalScale());
    return m;
}

// Root first: the product of the local matrices, father times child.
Matrix4x4f ProductDownTo(const std::vector<Transform*>& chain, size_t last)
{
    Matrix4x4f m = LocalTRS(*chain[0]);
    // The root's matrix is already in m, so the loop starts at 1. last is inclusive: 39 takes in a
    // whole chain of 40, and 0 returns the root's matrix. The chain must not be empty and last
    // must be below its size.
    for (size_t i = 1; i <= last; ++i)
        m = m * LocalTRS(*chain[i]);
    return m;
}

// Compares bit-for-bit computations, without a tolerance. It fits only where both sides do the
// same multiplications in the same order; results reached by another route need ExpectNear,
// because their rounding may differ.
bool Equal(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
    {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

Quaternionf Turn(float x, float y, float z)
{
    return EulerToQuaternion(Vector3f(x, y, z));
}
} // namespace

// Hierarchies here are joined with Link, which writes the child list and the parent reference
// directly and sends no message. Nothing is invalidated by linking, so a test has to bring the
// caches into a known state itself.
class TransformMatrices : public TransformTest
{
protected:
    // A chain of bare transforms with varied local values, none cached.
    std::vector<Transform*> MakeChain(int length)
    {
        std::vector<Transform*> chain;
        for (int i = 0; i < length; ++i)
        {
            Transform* t = MakeBare();
            const float f = static_cast<float>(i);
            // Levels 3, 10, 17, 24, 31 and 38 are slightly non-uniform, the rest have unit scale.
            // The factors stay close to 1 so that forty levels do not blow up the product: six
            // times 1.02 is about 1.13.
            const Vector3f scale = i % 7 == 3 ? Vector3f(1.02f, 0.99f, 1.0f) : Vector3f(1, 1, 1);
            t->SetLocalTRS(Vector3f(0.1f * f, 1.0f - 0.05f * f, 0.3f), Turn(0.05f * f, 0.3f - 0.02f * f, 0.1f), scale);
            if (!chain.empty())
                Link(t, chain.back());
            chain.push_back(t);
        }
        // Has to come after the last Link: invalidation travels down through the child lists, so
        // one call on the root reaches the whole chain once it is joined.
        chain.front()->InvalidateWorldMatrixCache();
        return chain;
    }
};

TEST_F(TransformMatrices, FortyUncachedLevelsGiveTheProductAndAreAllCachedAfterwards)
{
    const std::vector<Transform*> chain = MakeChain(40);
    // A level that was already cached would let the fill start halfway down, and the test would no
    // longer cover forty levels.
    for (Transform* t : chain)
        ASSERT_FALSE(t->IsWorldMatrixCacheValid());

    Matrix4x4f world;
    chain.back()->UpdateWorldMatrixCache(world);
    // Each level is its father's matrix times its local one, computed the same way.
    EXPECT_TRUE(Equal(world, ProductDownTo(chain, 39)));
    // The flag is read before the matrix, since GetLocalToWorldMatrix fills an invalid cache
    // itself and would hide a level that the single call above had missed.
    for (size_t i = 0; i < chain.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(chain[i]->IsWorldMatrixCacheValid());
        EXPECT_TRUE(Equal(chain[i]->GetLocalToWorldMatrix(), ProductDownTo(chain, i)));
    }

    // The uncached product and the walking computation agree with it.
    Matrix4x4f uncached;
    float uniformScale;
    chain.back()->CalculateLocalToWorldMatrixAndScale(uncached, uniformScale);
    // Without this the walk would find the matrix cached by the fill and compute nothing.
    // Invalidating the root clears the deepest level too.
    chain.front()->InvalidateWorldMatrixCache();
    Matrix4x4f walked;
    chain.back()->GetLocalToWorldMatrixCachedRecursive(walked);
    const Matrix4x4f noScale = chain.back()->GetLocalToWorldMatrixNoScale();
    // Near instead of equal: the walk may round differently from the fill, and the differences add
    // up over forty levels.
    ExpectNear(walked, world, 1e-3f);
    ExpectNear(uncached, noScale, 1e-5f); // the chain has non-uniform levels: no scale in the result
    EXPECT_EQ(uniformScale, 1.0f);
    // The walk caches the transform it was asked for only.
    EXPECT_TRUE(chain.back()->IsWorldMatrixCacheValid());
    EXPECT_FALSE(chain[38]->IsWorldMatrixCacheValid());
    EXPECT_FALSE(chain[0]->IsWorldMatrixCacheValid());
}

TEST_F(TransformMatrices, FillReusesTheNearestCachedAncestor)
{
    const std::vector<Transform*> chain = MakeChain(40);
    // Besides keeping the old result, this call fills the caches of the whole chain, which the
    // silent store below depends on.
    const Matrix4x4f before = chain.back()->GetLocalToWorldMatrix();

    // A silent store above keeps every cache; invalidating below level 20
    // refills only levels 20..39, from level 19's (old) matrix.
    chain[5]->SetPositionAndRotationSilently(Vector3f(50, 0, 0), Quaternionf::identity());
    EXPECT_TRUE(chain.back()->IsWorldMatrixCacheValid());
    // Nothing about level 20 has really changed; the message is sent for its side effect, which is
    // to invalidate level 20 and what hangs below it.
    chain[20]->SendTransformChanged(kPositionChanged);
    EXPECT_TRUE(chain[19]->IsWorldMatrixCacheValid());
    EXPECT_FALSE(chain[20]->IsWorldMatrixCacheValid());
    EXPECT_FALSE(chain.back()->IsWorldMatrixCacheValid());
    // Exact equality shows where the refill started. Had it gone back to the root, level 5's new
    // position of (50, 0, 0) would have moved the result.
    EXPECT_TRUE(Equal(chain.back()->GetLocalToWorldMatrix(), before));

    // Once level 5 announces its change, everything below follows it.
    chain[5]->SendTransformChanged(kPositionAndRotationChanged);
    const Matrix4x4f after = chain.back()->GetLocalToWorldMatrix();
    // Now the invalidation starts at level 5, so the refill runs from level 4's matrix and picks
    // up the silently stored values.
    EXPECT_TRUE(Equal(after, ProductDownTo(chain, 39)));
    EXPECT_FALSE(Equal(after, before));
    for (Transform* t : chain)
        EXPECT_TRUE(t->IsWorldMatrixCacheValid());

    // The walking computation also starts from a cached ancestor.
    chain[30]->InvalidateWorldMatrixCache();
    Matrix4x4f walked;
    chain.back()->GetLocalToWorldMatrixCachedRecursive(walked);
    // Levels 30 to 39 were invalidated, so the walk can start at level 29. Ten multiplications
    // leave less rounding than forty, hence a tighter tolerance than in the test above.
    ExpectNear(walked, after, 1e-4f);
    // Level 35 lies on the path of the walk but was not the transform asked for, so its cache
    // stays invalid.
    EXPECT_FALSE(chain[35]->IsWorldMatrixCacheValid());
}

TEST_F(TransformMatrices, InvalidationReachesEveryBranchAndOnlyTheSubtree)
{
    // root -> {a -> {a1 -> {a11}, a2}, b -> {b1}}: earlier siblings with
    // children of their own, and last children both with and without.
    Transform* root = MakeBare();
    Transform* a = MakeBare();
    Transform* a1 = MakeBare();
    Transform* a11 = MakeBare();
    Transform* a2 = MakeBare();
    Transform* b = MakeBare();
    Transform* b1 = MakeBare();
    Link(a, root);
    Link(a1, a);
    Link(a11, a1);
    Link(a2, a);
    Link(b, root);
    Link(b1, b);
    const std::vector<Transform*> all{root, a, a1, a11, a2, b, b1};
    // Runs before each invalidation, so that a flag found cleared afterwards was cleared by that
    // call and is not left over from an earlier step.
    auto fillAll = [&all] {
        for (Transform* t : all)
            (void)t->GetLocalToWorldMatrix();
    };

    fillAll();
    root->InvalidateWorldMatrixCache();
    for (size_t i = 0; i < all.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FALSE(all[i]->IsWorldMatrixCacheValid());
    }

    fillAll();
    // b follows a in the root's child list. The sweep has to end with a's last descendant, a2, and
    // must not carry on to that sibling or climb to the root.
    a->InvalidateWorldMatrixCache();
    for (Transform* t : {a, a1, a11, a2})
        EXPECT_FALSE(t->IsWorldMatrixCacheValid());
    for (Transform* t : {root, b, b1})
        EXPECT_TRUE(t->IsWorldMatrixCacheValid());
}

TEST_F(TransformMatrices, CombinedScaleKinds)
{
    // The rows show how kinds add up: 1 is unit, 2 uniform, 4 non-uniform, and a mirror adds 8, so
    // (-1, 1, 1) is 4 + 8 = 12. Two mirrors cancel the 8 and leave 4. Non-uniform swallows
    // uniform, yet a unit child keeps its 1 under a mirrored father: 12 + 1 = 13.
    const struct
    {
        const char* name;
        Vector3f father;
        Vector3f child;
        int32_t fatherKind;
        int32_t childKind;
    } cases[] = {
        {"mirrored twice is not mirrored", Vector3f(-1, 1, 1), Vector3f(-1, 1, 1), 12, 4},
        {"uniform over non-uniform", Vector3f(1, 3, 1), Vector3f(2, 2, 2), 4, 4},
        {"non-uniform over uniform", Vector3f(2, 2, 2), Vector3f(1, 3, 1), 2, 4},
        {"uniform over uniform", Vector3f(3, 3, 3), Vector3f(2, 2, 2), 2, 2},
        {"unit over unit", Vector3f(1, 1, 1), Vector3f(1, 1, 1), 1, 1},
        {"mirrored father mirrors a unit child", Vector3f(-1, 1, 1), Vector3f(1, 1, 1), 12, 13},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Transform* father = MakeBare();
        Transform* child = MakeBare();
        father->SetLocalScale(c.father);
        child->SetLocalScale(c.child);
        Link(child, father);
        Matrix4x4f m;
        // The child is asked first, while neither transform is cached, so its kind has to be
        // combined during the fill. The father's kind is read afterwards and must not have been
        // altered by that.
        EXPECT_EQ(child->UpdateWorldMatrixCache(m), c.childKind);
        EXPECT_EQ(father->UpdateWorldMatrixCache(m), c.fatherKind);
        EXPECT_EQ(child->GetWorldTRMatrixAndScaleKind(m), c.childKind);
        // Clears the child alone. The father stays cached, so the walk has to combine the child's
        // kind with the one stored beside the father's matrix.
        child->InvalidateWorldMatrixCache();
        EXPECT_EQ(child->GetLocalToWorldMatrixCachedRecursive(m), c.childKind);
    }
}

TEST_F(TransformMatrices, SilentStoresKeepTheCachedMatrixUntilTheNextChange)
{
    Transform* father = Make("f");
    father->SetLocalTRS(Vector3f(1, 0, 0), Turn(0, 0.5f, 0), Vector3f(2, 2, 2));
    Transform* t = Make("t", father);
    const Matrix4x4f before = t->GetLocalToWorldMatrix();
    // Drops what the setup raised, so that the empty list checked below speaks for the silent
    // store alone.
    TakeEvents();

    const Quaternionf rotation = Turn(0.2f, 0.1f, 0.3f);
    t->SetPositionAndRotationSilently(Vector3f(5, 6, 7), rotation);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_TRUE(t->IsWorldMatrixCacheValid());
    EXPECT_TRUE(Equal(t->GetLocalToWorldMatrix(), before));
    // The position is already the new one while the matrix is still the old one, so GetPosition
    // cannot be reading the cached matrix.
    ExpectNear(t->GetPosition(), Vector3f(5, 6, 7));
    // q and -q describe the same rotation, so the dot product may come out as 1 or -1; the
    // absolute value accepts both.
    EXPECT_NEAR(std::fabs(Dot(t->GetRotation(), rotation)), 1.0f, 1e-5f);

    t->SendTransformChanged(kPositionAndRotationChanged);
    ExpectNear(t->GetLocalToWorldMatrix().GetPosition(), Vector3f(5, 6, 7));
}

TEST_F(TransformMatrices, WorldToLocalInvertsTheWorldMatrixAndZeroScaleGivesAZeroRow)
{
    Transform* root = MakeBare();
    // A stretched root above a rotated child gives a sheared world matrix, which the inverse has
    // to undo level by level.
    root->SetLocalTRS(Vector3f(1, 2, 3), Turn(0.3f, -0.2f, 0.7f), Vector3f(2, 0.5f, 1.5f));
    Transform* child = MakeBare();
    child->SetLocalTRS(Vector3f(-1, 0, 4), Turn(1.0f, 0.1f, 0), Vector3f(3, 3, 3));
    Link(child, root);

    ExpectNear(child->GetWorldToLocalMatrix() * child->GetLocalToWorldMatrix(), Matrix4x4f::identity, 1e-4f);
    ExpectNear(child->GetWorldToLocalMatrixNoScale() * child->GetLocalToWorldMatrixNoScale(), Matrix4x4f::identity,
               1e-5f);
    const Vector3f point(0.5f, -3, 2);
    ExpectNear(child->InverseTransformPoint(child->TransformPoint(point)), point);
    ExpectNear(child->TransformPoint(point), child->GetLocalToWorldMatrix().MultiplyPoint3(point));
    // Directions take the rotation alone. The scales of both levels and the translation must not
    // show, so the expected value is a plain quaternion rotation.
    ExpectNear(child->TransformDirection(Vector3f(0, 0, 1)),
               RotateVectorByQuat(child->GetRotation(), Vector3f(0, 0, 1)));
    ExpectNear(child->InverseTransformDirection(child->TransformDirection(Vector3f(1, 2, 3))), Vector3f(1, 2, 3));

    // A collapsed axis: zeros in its row, nothing infinite.
    child->SetLocalScale(Vector3f(3, 0, 3));
    // The local scale is undone last, so it multiplies the rows of the result. For y that factor
    // would be 1 / 0; zero is used instead, which makes row 1 zero and any transformed point's y
    // exactly 0.
    const Matrix4x4f inverse = child->GetWorldToLocalMatrix();
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(inverse.Get(1, column), 0.0f) << column;
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(inverse[i])) << i;
    EXPECT_EQ(child->InverseTransformPoint(Vector3f(7, 8, 9)).y, 0.0f);
}

TEST_F(TransformMatrices, ScaleMatrices)
{
    Transform* uniform = MakeBare();
    // Position and a quarter turn about z are set so that they would be visible if either leaked
    // into the scale matrices.
    uniform->SetLocalTRS(Vector3f(4, 5, 6), Turn(0, 0, 1.5707964f), Vector3f(2, 2, 2));
    Matrix4x4f m;
    EXPECT_EQ(uniform->GetNonUniformScaleMatrix(m), 2);
    // A uniform scale still reports kind 2 but leaves the non-uniform matrix at the identity;
    // GetScaleMatrix below is the one that returns the factor 2.
    EXPECT_TRUE(Equal(m, Matrix4x4f::identity));
    EXPECT_EQ(uniform->GetScaleMatrix(m), 2);
    Matrix4x4f scale2;
    scale2.SetScale(Vector3f(2, 2, 2));
    ExpectNear(m, scale2, 1e-5f);

    Transform* stretched = MakeBare();
    stretched->SetLocalTRS(Vector3f(4, 5, 6), Turn(0, 0, 1.5707964f), Vector3f(1, 3, 1));
    EXPECT_EQ(stretched->GetNonUniformScaleMatrix(m), 4);
    Matrix4x4f scale131;
    scale131.SetScale(Vector3f(1, 3, 1));
    // The 3 has to stay on y. If the quarter turn were not taken out, it would end up off the
    // diagonal.
    ExpectNear(m, scale131, 1e-5f);

    Transform* unit = MakeBare();
    unit->SetLocalPosition(Vector3f(1, 1, 1));
    EXPECT_EQ(unit->GetScaleMatrix(m), 1);
    EXPECT_TRUE(Equal(m, Matrix4x4f::identity));

    // Lossy scale: the diagonal left after taking the world rotation out.
    Transform* mirrored = MakeBare();
    mirrored->SetLocalScale(Vector3f(-1, 1, 1));
    // A rotation cannot contain a mirror, so the sign stays in the diagonal. With two mirrored
    // levels it cancels, -1 * -1 = 1.
    ExpectNear(mirrored->GetLossyScale(), Vector3f(-1, 1, 1), 1e-6f);
    Transform* twice = MakeBare();
    twice->SetLocalScale(Vector3f(-1, 1, 1));
    Link(twice, mirrored);
    ExpectNear(twice->GetLossyScale(), Vector3f(1, 1, 1), 1e-6f);
}

TEST_F(TransformMatrices, UncachedProductWithUniformScale)
{
    Transform* root = MakeBare();
    root->SetLocalTRS(Vector3f(1, 0, 0), Turn(0.2f, 0, 0), Vector3f(2, 2, 2));
    Transform* child = MakeBare();
    child->SetLocalTRS(Vector3f(0, 1, 0), Turn(0, 0.4f, 0), Vector3f(3, 3, 3));
    Link(child, root);
    Matrix4x4f m;
    // Starts at 0 so that the 6 below, 2 * 3 from the two levels, can only come from the call.
    // With uniform levels the matrix includes the scale, unlike in the forty-level chain.
    float uniformScale = 0;
    EXPECT_EQ(child->CalculateLocalToWorldMatrixAndScale(m, uniformScale), 2);
    EXPECT_EQ(uniformScale, 6.0f);
    ExpectNear(m, LocalTRS(*root) * LocalTRS(*child), 1e-5f);
    ExpectNear(m, child->GetLocalToWorldMatrix(), 1e-5f);
}

TEST_F(TransformMatrices, SetRotationAndScaleSolvesForTheLocalScale)
{
    Transform* father = MakeBare();
    father->SetLocalTRS(Vector3f(0, 0, 0), Turn(0.4f, 0.9f, -0.3f), Vector3f(2, 2, 2));
    Transform* child = MakeBare();
    Link(child, father);
    // The target is the father's matrix times a stretch of (1, 2, 3). Taking the father's rotation
    // and factor 2 out again must leave exactly that stretch as the child's local scale.
    Matrix3x3f target = father->GetRotationAndScale();
    Matrix3x3f stretch;
    stretch.SetScale(Vector3f(1, 2, 3));
    target.Multiply(stretch);

    child->SetRotationAndScale(target);
    ExpectNear(child->GetLocalScale(), Vector3f(1, 2, 3));
    EXPECT_EQ(child->GetLocalScaleKind(), 4);
    ExpectNear(child->GetRotationAndScale(), target);
}

TEST_F(TransformMatrices, WorldSettersUnderARotatedScaledFather)
{
    Transform* father = MakeBare();
    father->SetLocalTRS(Vector3f(3, -1, 2), Turn(0.7f, 0.2f, -0.4f), Vector3f(2, 2, 2));
    Transform* child = MakeBare();
    Link(child, father);

    const Quaternionf rotation = Turn(-0.3f, 1.1f, 0.5f);
    // The setters have to convert to local values: (10, 20, 30) less the father's (3, -1, 2) is
    // (7, 21, 28), which is then turned back and halved. Setting the rotation afterwards must not
    // move the position.
    child->SetPosition(Vector3f(10, 20, 30));
    child->SetRotation(rotation);
    ExpectNear(child->GetPosition(), Vector3f(10, 20, 30));
    EXPECT_NEAR(std::fabs(Dot(child->GetRotation(), rotation)), 1.0f, 1e-5f);
    // Checks the matrix route as well: the setters must leave no outdated world matrix behind.
    ExpectNear(child->GetLocalToWorldMatrix().GetPosition(), Vector3f(10, 20, 30));

    child->SetPositionAndRotation(Vector3f(-1, -2, -3), Quaternionf::identity());
    ExpectNear(child->GetPosition(), Vector3f(-1, -2, -3));
    EXPECT_NEAR(std::fabs(child->GetRotation().w), 1.0f, 1e-5f);

    child->SetLocalEulerAngles(Vector3f(10, 20, 30));
    ExpectNear(child->GetLocalEulerAngles(), Vector3f(10, 20, 30), 1e-3f);
    child->SetLocalRotation(Quaternionf(0, 0, 0, 0)); // too short to normalize: the identity
    // Exact comparison: the fallback is the identity itself, not something normalized towards it.
    EXPECT_EQ(child->GetLocalRotation(), Quaternionf::identity());
}
