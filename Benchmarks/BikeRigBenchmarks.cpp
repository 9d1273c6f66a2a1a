// The game's bike and rider: one fixed step of the flat test course with the
// rig's behaviours running (every script's FixedUpdate, then the physics
// manager's step with its write-back and collision reports) against a bare
// step of the same bodies, shapes and joints made directly in the physics kit
// (no components, no scripts), both at the game's 20 solver iterations, on
// the engine run as velto-player runs it on the game's folder
// (VELTO_BIKE_RIG_BENCH_DATA, written with the test scenes and "flat-test"
// first). The bare world is copied from the engine's kit scene once the rig
// has started: actors with their shapes, bodies and materials, the collision
// groups, the ignored shape pairs and the joints; each of its steps adds the
// torque the rider's lean adds to the frame (at lean 0: the rotational
// damping), so neither world rests while the other works.
//
// Each iteration runs 100 steps of one side. After the runs the program
// prints the ratio of the medians (engine / bare; the aim is 2 or less) and
// the share of the scripts' FixedUpdates in the engine's step.
#include "Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"

#include <ctime>
#include <map>

namespace
{
constexpr int kStepsPerIteration = 100;
constexpr float kRigStep = 0.02f;
// The rider's rotational damping on the frame (acceleration mode).
constexpr float kRigLeanDamping = 10.0f;

struct BareRigWorld
{
    KitScene* scene = nullptr;
    KitActor* frame = nullptr;
};

BareRigWorld& BareRig()
{
    static BareRigWorld world;
    return world;
}

double RigThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<double> gEngineSteps, gScriptSteps, gBareSteps;

bool CopyJoints(KitScene& bare, const std::map<const KitActor*, KitActor*>& actors)
{
    std::vector<Object*> joints;
    Object::FindAllDerivedObjectPointers(CLASS_Joint, &joints, true);
    const auto remap = [&actors](KitJointDesc& desc) {
        for (KitActor*& actor : desc.actor)
            if (actor)
            {
                const auto found = actors.find(actor);
                actor = found == actors.end() ? nullptr : found->second;
            }
        desc.userData = nullptr;
    };
    for (Object* object : joints)
    {
        KitJoint* joint = static_cast<Velto::Joint*>(object)->GetKitJoint();
        if (!joint)
            continue;
        KitRevoluteJointDesc revolute;
        KitD6JointDesc d6;
        if (joint->saveToDesc(revolute))
        {
            remap(revolute);
            if (!bare.createJoint(revolute))
                return false;
        }
        else if (joint->saveToDesc(d6))
        {
            remap(d6);
            if (!bare.createJoint(d6))
                return false;
        }
    }
    return true;
}

bool Setup()
{
    // The rig's scripts have started and it stands on the course.
    RunEngineFrames(10);
    KitScene* engine = GetPhysicsScene();
    KitSDK* sdk = GetPhysicsSDK();
    if (!engine || !sdk || engine->getSolverIterationCount() != 20)
        return false;
    KitSceneDesc sceneDesc;
    sceneDesc.gravity = engine->getGravity();
    KitScene* bare = sdk->createScene(sceneDesc);
    if (!bare)
        return false;
    BareRig().scene = bare;
    bare->setSolverIterationCount(engine->getSolverIterationCount());
    bare->getMaterialFromIndex(0)->loadFromDesc(engine->getMaterialFromIndex(0)->desc());
    for (uint32_t index = 1; index < engine->getNbMaterials(); ++index)
        if (KitMaterial* material = engine->getMaterialFromIndex(uint16_t(index)))
            bare->createMaterial(material->desc());
    for (uint16_t a = 0; a < 32; ++a)
        for (uint16_t b = 0; b < 32; ++b)
            bare->setGroupCollisionFlag(a, b, engine->getGroupCollisionFlag(a, b));

    std::map<const KitActor*, KitActor*> actors;
    std::map<const KitShape*, KitShape*> shapes;
    for (KitActor* actor : engine->getActors())
    {
        KitActorDesc desc;
        desc.position = actor->getGlobalPosition();
        desc.rotation = actor->getGlobalOrientation();
        for (uint32_t i = 0; i < actor->getNbShapes(); ++i)
        {
            desc.shapes.push_back(actor->getShapes()[i]->desc());
            desc.shapes.back().userData = nullptr;
        }
        KitBodyDesc body;
        if (actor->saveBodyToDesc(body))
            desc.body = &body;
        KitActor* copy = bare->createActor(desc);
        if (!copy)
            return false;
        actors[actor] = copy;
        for (uint32_t i = 0; i < actor->getNbShapes(); ++i)
            shapes[actor->getShapes()[i]] = copy->getShapes()[i];
        const auto* rigidbody = static_cast<const Rigidbody*>(actor->userData);
        if (rigidbody && rigidbody->GetGameObject() && std::string(rigidbody->GetGameObject()->GetName()) == "Frame")
            BareRig().frame = copy;
    }
    // The rider's parts that ignore each other.
    for (const auto& [first, firstCopy] : shapes)
        for (const auto& [second, secondCopy] : shapes)
            if (first < second && &first->getActor() != &second->getActor())
                if (const uint32_t flags = engine->getShapePairFlags(*first, *second))
                    bare->setShapePairFlags(*firstCopy, *secondCopy, flags);
    return BareRig().frame && CopyJoints(*bare, actors);
}

void BM_EngineFixedStep(benchmark::State& state)
{
    PhysicsManager* physics = GetPhysicsManagerOrNull();
    for (auto _ : state)
    {
        double scripts = 0.0;
        const double start = RigThreadSeconds();
        for (int step = 0; step < kStepsPerIteration; ++step)
        {
            const double before = RigThreadSeconds();
            FixedBehaviourManager::Get().RunCalls();
            scripts += RigThreadSeconds() - before;
            physics->FixedUpdate();
        }
        gEngineSteps.push_back(RigThreadSeconds() - start);
        gScriptSteps.push_back(scripts);
    }
}
BENCHMARK(BM_EngineFixedStep)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_BareKitStep(benchmark::State& state)
{
    BareRigWorld& world = BareRig();
    for (auto _ : state)
    {
        const double start = RigThreadSeconds();
        for (int step = 0; step < kStepsPerIteration; ++step)
        {
            world.frame->addTorque(world.frame->getAngularVelocity() * -kRigLeanDamping, kKitAcceleration);
            world.scene->simulate(kRigStep);
            world.scene->fetchResults();
        }
        gBareSteps.push_back(RigThreadSeconds() - start);
    }
}
BENCHMARK(BM_BareKitStep)->Unit(benchmark::kMillisecond)->Iterations(9);

void ReportRig(benchmark::State& state)
{
    for (auto _ : state)
    {
    }
    if (gEngineSteps.empty() || gBareSteps.empty())
        return;
    const double engine = MedianOf(gEngineSteps);
    const double scripts = MedianOf(gScriptSteps);
    const double bare = MedianOf(gBareSteps);
    std::printf("flat-test fixed step, engine with the rig's scripts / bare kit: %.3f (aim <= 2)\n", engine / bare);
    std::printf("share of the scripts' FixedUpdates in the engine's step: %.3f\n", scripts / engine);
    std::printf("one step: engine %.1f us (scripts %.1f us), bare kit %.1f us\n", engine * 1e6 / kStepsPerIteration,
                scripts * 1e6 / kStepsPerIteration, bare * 1e6 / kStepsPerIteration);
    // The two worlds hold the same things.
    if (KitScene* scene = GetPhysicsScene())
        std::printf("actors %u / %u, joints %u / %u, contact points %u / %u (engine / bare)\n", scene->getNbActors(),
                    BareRig().scene->getNbActors(), scene->getNbJoints(), BareRig().scene->getNbJoints(),
                    scene->getNbContactPoints(), BareRig().scene->getNbContactPoints());
}
BENCHMARK(ReportRig)->Iterations(1);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOnEngine(argc, argv, VELTO_BIKE_RIG_BENCH_DATA, &Setup,
                                 "the flat test course's rig was not found");
}
