// The delayed-call queue: run masks at their points of a simulated frame,
// ordering, stamps, frame waits, cancelling, clean-ups, repeating calls and
// delayed destruction. Time comes from the time manager on a stepped clock.
#include "Runtime/BaseClasses/DelayedCallClock.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/BaseClasses/BehaviourTestClasses.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory>

using namespace behaviour_tests;
typedef std::vector<std::string> Strings;

namespace
{
// Which pass is running, for the log.
std::string gPass;

// User data of the test calls: a name for the log and a count of clean-ups.
struct Tag
{
    // The fixture owns every tag through a pointer to Tag, so a ChainTag is deleted through its
    // base; that requires a virtual destructor.
    virtual ~Tag() = default;
    std::string name;
    int cleanups = 0;
};

// The user data must point to a Tag. The line it logs, such as "f1 end: m32", names the running
// pass first, so one comparison checks both when and in what order calls ran.
void RecordCall(Object* /*target*/, void* userData)
{
    Log().push_back(gPass + ": " + static_cast<Tag*>(userData)->name);
}

// Does the same as RecordCall under a different address, so that a test can tell cancelling by
// callback from cancelling by target.
void OtherCall(Object* target, void* userData)
{
    RecordCall(target, userData);
}

void CountCleanup(void* userData)
{
    ++static_cast<Tag*>(userData)->cleanups;
}

// A call that, when it runs, does more with the queue: queues `then` on the
// same target, or cancels `cancel`'s calls.
struct ChainTag : Tag
{
    // Filled in by the test after scheduling, which works because the callback reads them when it
    // runs. Left at null and 0, neither follow-up action takes place.
    Tag* then = nullptr;
    int32_t thenMode = 0;
    float thenDelay = 0.0f;
    int32_t cancelTarget = 0;
};

void ChainCall(Object* target, void* userData)
{
    // RecordCall casts the same untyped pointer to Tag, so the Tag part has to sit at the start of
    // a ChainTag; another base class placed before it would break this.
    RecordCall(target, userData);
    ChainTag* chain = static_cast<ChainTag*>(userData);
    DelayedCallManager* calls = DelayedCallManager::Get();
    if (chain->then)
        calls->ScheduleCall(&RecordCall, target->GetInstanceID(), chain->thenDelay, chain->then, 0.0f, &CountCleanup,
                            chain->thenMode);
    if (chain->cancelTarget)
        calls->CancelCall(chain->cancelTarget, &RecordCall, &ChainCall);
}

class DelayedCalls : public BehaviourFixture
{
protected:
    // Both managers go into the manager table after they are created, since the queue finds its
    // time manager there.
    void SetUp() override
    {
        BehaviourFixture::SetUp();
        m_Time = static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, 0));
        m_Calls = static_cast<DelayedCallManager*>(Object::CreateByClassID(CLASS_DelayedCallManager, 0, nullptr, 0));
        ManagerTable::Set(kTimeManager, m_Time);
        ManagerTable::Set(kDelayedCallManager, m_Calls);
        gPass.clear();
    }
    void TearDown() override
    {
        // Targets are kept as identifiers because a test may already have destroyed some of them;
        // the lookup then gives null and the entry is passed over.
        for (int32_t id : m_Targets)
        {
            if (Object* object = Object::LookupInstanceID(id))
                Object::Destroy(object);
        }
        // The pointer is null after the test that destroys the queue itself. Destroying the queue
        // runs the outstanding clean-ups, which write into the tags; those live until the
        // fixture's members go, after TearDown.
        if (m_Calls)
            Object::Destroy(m_Calls);
        Object::Destroy(m_Time);
        // Destroying a manager must also empty its slot, or the next test would find a dangling
        // pointer there.
        EXPECT_EQ(ManagerTable::Get(kTimeManager), nullptr);
        BehaviourFixture::TearDown();
    }

    // One frame of the player loop, reduced to time, behaviours and delayed calls.
    void RunFrame()
    {
        ++m_Frame;
        // The clock has to move before the time manager reads it, otherwise the frame would see
        // the previous time.
        m_Clock.Step();
        m_Time->Update();
        FramePass(DelayedCallManager::kRunStartupFrame, "startup");
        // A frame may contain no fixed step, one or several. Each runs the fixed behaviours first
        // and then a fixed pass of its own.
        while (m_Time->StepFixedTime())
        {
            FixedBehaviourManager::Get().RunCalls();
            FramePass(DelayedCallManager::kRunFixedFrameRate, "fixed");
        }
        BehaviourManager::Get().RunCalls();
        FramePass(DelayedCallManager::kRunDynamicFrameRate, "update");
        LateBehaviourManager::Get().RunCalls();
        // The dynamic mask runs a second time in the same frame. A call queued during the update
        // pass can therefore still run here, before the next frame.
        FramePass(DelayedCallManager::kRunDynamicFrameRate, "late");
        UpdateManager::Get().RunCalls();
        FramePass(DelayedCallManager::kEndOfFrame, "end");
    }

    void FramePass(int32_t mask, const char* name) { Pass(mask, "f" + std::to_string(m_Frame) + " " + name); }

    // One pass, logged under `label`.
    void Pass(int32_t mask, const std::string& label)
    {
        // The label must be set before Update, because the callbacks read it while the pass is
        // running.
        gPass = label;
        m_Calls->Update(mask);
    }

    Object* NewTarget()
    {
        Object* object = Object::CreateByClassID(CLASS_EditorExtension, 0, nullptr, kCreateObjectDefault);
        m_Targets.push_back(object->GetInstanceID());
        return object;
    }

    // The fixture keeps ownership, so the queue can hold a bare pointer to the tag and tests can
    // read its clean-up count after the call is gone.
    template <class T = Tag>
    T* NewTag(const std::string& name)
    {
        T* tag = new T;
        tag->name = name;
        m_Tags.push_back(std::unique_ptr<Tag>(tag));
        return tag;
    }

    // Without a target the call gets a fresh one of its own, so cancelling by target in one place
    // cannot remove unrelated calls.
    ChainTag* ScheduleChain(const std::string& name, int32_t mode, float delay, Object* target = nullptr)
    {
        ChainTag* tag = NewTag<ChainTag>(name);
        if (!target)
            target = NewTarget();
        m_Calls->ScheduleCall(&ChainCall, target->GetInstanceID(), delay, tag, 0.0f, &CountCleanup, mode);
        return tag;
    }

    // A call that logs its tag's name on the target.
    Tag* Schedule(const std::string& name, int32_t mode, float delay, Object* target = nullptr, float repeatRate = 0.0f)
    {
        Tag* tag = NewTag(name);
        if (!target)
            target = NewTarget();
        m_Calls->ScheduleCall(&RecordCall, target->GetInstanceID(), delay, tag, repeatRate, &CountCleanup, mode);
        return tag;
    }

    SteppedClockSource m_Clock{0.02};
    // Declared after m_Clock because it refers to it: members are destroyed in reverse order, so
    // this one goes before the clock it uses.
    ScopedClockSource m_ScopedClock{m_Clock};
    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Calls = nullptr;
    int m_Frame = 0;

private:
    std::vector<int32_t> m_Targets;
    std::vector<std::unique_ptr<Tag>> m_Tags;
};
} // namespace

TEST_F(DelayedCalls, EachRunMaskRunsAtItsPointOfTheFrame)
{
    // Mode 7 is 1, 2 and 4 together. It runs once, at the first of its passes to come round, which
    // is the startup pass; it does not appear again at the fixed or update pass.
    for (int32_t mode : {1, 2, 4, 8, 16, 32, 7})
        Schedule("m" + std::to_string(mode), mode, 0.0f);
    RunFrame();
    EXPECT_EQ(TakeLog(), (Strings{"f1 startup: m4", "f1 startup: m7", "f1 fixed: m1", "f1 update: m2", "f1 end: m32"}));

    RunFrame();
    RunFrame();
    EXPECT_TRUE(TakeLog().empty());
    FramePass(DelayedCallManager::kAfterLoadingCompleted, "loaded");
    EXPECT_EQ(TakeLog(), Strings{"f3 loaded: m16"});
    // Bit 8 alone names no pass: the call stays queued.
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 1);
}

TEST_F(DelayedCalls, CallsQueuedDuringTheUpdatePassRunAtTheirNextPass)
{
    Velto::GameObject* go = NewGameObject();
    TestBehaviour* script = AddBehaviour(go, "script");
    // Two frames go by first and their log is dropped, so the lines compared below belong to frame
    // 3 alone.
    RunFrame();
    RunFrame();
    TakeLog();

    // During frame 3's update pass of behaviours: a "Start"-like call (7, -10 s),
    // an end-of-frame call, a call that waits for the next frame, and a mask-2
    // call whose callback queues another mask-2 call.
    script->onUpdate = [&] {
        script->onUpdate = nullptr;
        Schedule("start", 7, -10.0f);
        Schedule("end", 32, 0.0f);
        // 10 is 2 | 8: the update mask together with the bit that holds a call back until the next
        // frame, so it runs in frame 4.
        Schedule("next frame", 10, 0.0f);
        ChainTag* chain = ScheduleChain("plain", 2, 0.0f);
        chain->then = NewTag("chained");
        chain->thenMode = 2;
    };
    RunFrame();
    // (The behaviour is in all four lists, so it updates twice a frame.)
    EXPECT_EQ(TakeLog(), (Strings{"script FixedUpdate", "script Update", "f3 update: start", "f3 update: plain",
                                  "script LateUpdate", "f3 late: chained", "script Update", "f3 end: end"}));
    RunFrame();
    EXPECT_EQ(TakeLog(), (Strings{"script FixedUpdate", "script Update", "f4 update: next frame", "script LateUpdate",
                                  "script Update"}));
}

TEST_F(DelayedCalls, ACallQueuedDuringAPassWaitsEvenWhenItLandsAheadOfTheWalk)
{
    RunFrame();
    RunFrame(); // time 0.02
    // A and B are due; A queues C so that C lands after B and is due too.
    ChainTag* a = ScheduleChain("A", 2, -0.5f);
    Schedule("B", 2, -0.3f);
    a->then = NewTag("C");
    a->thenMode = 2;
    // With the time at 0.02 the due times are -0.48 for A, -0.28 for B and -0.08 for C. C is due
    // and lies ahead of the walk, so nothing but its having been queued during this pass holds it
    // back.
    a->thenDelay = -0.1f;
    Pass(2, "first");
    EXPECT_EQ(TakeLog(), (Strings{"first: A", "first: B"}));
    Pass(2, "second");
    EXPECT_EQ(TakeLog(), Strings{"second: C"});
}

TEST_F(DelayedCalls, OrderFollowsDueTimeThenQueueingOrder)
{
    RunFrame();
    RunFrame();
    // At time 5 the due times become 5.5 for "half", 4 for both zeros and "minus one", -5 for
    // "minus ten" and 5.001 for "small". The three at 4 keep the order in which they were queued.
    m_Time->SetTime(5.0);
    Schedule("half", 2, 0.5f);
    Schedule("zero 1", 2, 0.0f); // counts as -1
    Schedule("minus one", 2, -1.0f);
    Schedule("zero 2", 2, 0.0f);
    Schedule("minus ten", 2, -10.0f);
    Schedule("small", 2, 0.001f);
    Pass(2, "now");
    EXPECT_EQ(TakeLog(), (Strings{"now: minus ten", "now: zero 1", "now: minus one", "now: zero 2"}));
    // A call is due when the time equals its due time, not just after it. Here 5 + 0.001 and 5.001
    // have to come out as the same float.
    m_Time->SetTime(5.001);
    Pass(2, "later");
    EXPECT_EQ(TakeLog(), Strings{"later: small"});
    m_Time->SetTime(5.5);
    Pass(2, "half");
    EXPECT_EQ(TakeLog(), Strings{"half: half"});
}

TEST_F(DelayedCalls, CancellingTheRecordThePassVisitsNextSkipsIt)
{
    RunFrame();
    Object* victim = NewTarget();
    // The due times put A, B and C in a row, so when A runs, B is the record the pass would visit
    // next. A removes it, and the walk must go on to C without touching the removed record.
    ChainTag* a = ScheduleChain("A", 4, -3.0f);
    Tag* b = Schedule("B", 4, -2.0f, victim);
    Tag* b2 = Schedule("B again", 4, 5.0f, victim); // not due, cancelled too
    Tag* c = Schedule("C", 4, -1.0f);
    a->cancelTarget = victim->GetInstanceID();
    Pass(4, "p");
    EXPECT_EQ(TakeLog(), (Strings{"p: A", "p: C"}));
    // Cancelled calls get their clean-up exactly once as well, whether they were due (B) or not (B
    // again).
    EXPECT_EQ(b->cleanups, 1);
    EXPECT_EQ(b2->cleanups, 1);
    EXPECT_EQ(a->cleanups, 1); // one-shot calls clean up after running
    EXPECT_EQ(c->cleanups, 1);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 0);
}

TEST_F(DelayedCalls, CancellingMatchesTargetCallbackAndPredicate)
{
    Object* target = NewTarget();
    Object* other = NewTarget();
    // Queues two calls alike in target and callback, one with another callback and one on another
    // target. Each way of cancelling should then take out a different subset.
    const auto fill = [&] {
        Tag* tags[4] = {NewTag("r1"), NewTag("r2"), NewTag("o"), NewTag("elsewhere")};
        m_Calls->ScheduleCall(&RecordCall, target->GetInstanceID(), 1.0f, tags[0], 0.0f, &CountCleanup, 2);
        m_Calls->ScheduleCall(&RecordCall, target->GetInstanceID(), 2.0f, tags[1], 0.0f, &CountCleanup, 2);
        m_Calls->ScheduleCall(&OtherCall, target->GetInstanceID(), 1.0f, tags[2], 0.0f, &CountCleanup, 2);
        m_Calls->ScheduleCall(&RecordCall, other->GetInstanceID(), 1.0f, tags[3], 0.0f, &CountCleanup, 2);
        return std::vector<Tag*>(tags, tags + 4);
    };
    // Lists the tags whose clean-up has run, each followed by a space. As cancelling runs the
    // clean-up, this shows which calls were removed.
    const auto cleaned = [](const std::vector<Tag*>& tags) {
        std::string names;
        for (Tag* tag : tags)
            names += tag->cleanups ? tag->name + " " : "";
        return names;
    };

    std::vector<Tag*> tags = fill();
    m_Calls->CancelCallsForObject(target->GetInstanceID());
    EXPECT_EQ(cleaned(tags), "r1 r2 o ");
    // Empties the queue between the parts so that calls left over from one fill cannot match in
    // the next.
    m_Calls->ClearAll();

    tags = fill();
    m_Calls->CancelCall(target->GetInstanceID(), &OtherCall, nullptr);
    EXPECT_EQ(cleaned(tags), "o ");
    EXPECT_TRUE(m_Calls->HasCall(target->GetInstanceID(), &RecordCall));
    EXPECT_FALSE(m_Calls->HasCall(target->GetInstanceID(), &OtherCall));
    m_Calls->ClearAll();

    tags = fill();
    std::string wanted = "r2";
    // The predicate gets a call's user data and the extra pointer handed to CancelCalls. Both r1
    // and r2 match target and callback, and the name decides between them.
    const auto nameIs = [](void* userData, void* extra) {
        return static_cast<Tag*>(userData)->name == *static_cast<std::string*>(extra);
    };
    m_Calls->CancelCalls(target->GetInstanceID(), &RecordCall, nameIs, &wanted);
    EXPECT_EQ(cleaned(tags), "r2 ");
    m_Calls->ClearAll();
}

TEST_F(DelayedCalls, ClearAllAndTheDestructorRunCleanUpsWhereBothAreSet)
{
    Object* target = NewTarget();
    Tag* both = NewTag("both");
    Tag* noCleanup = NewTag("no clean-up");
    m_Calls->ScheduleCall(&RecordCall, target->GetInstanceID(), 1.0f, both, 0.0f, &CountCleanup, 2);
    m_Calls->ScheduleCall(&RecordCall, target->GetInstanceID(), 1.0f, noCleanup, 0.0f, nullptr, 2);
    int withoutData = 0;
    // A lambda can turn into a plain function pointer only if it captures nothing, so it reaches
    // the local count through this static pointer.
    static int* counter = nullptr;
    counter = &withoutData;
    m_Calls->ScheduleCall(
        &RecordCall, target->GetInstanceID(), 1.0f, nullptr, 0.0f, [](void*) { ++*counter; }, 2);
    m_Calls->ClearAll();
    EXPECT_EQ(both->cleanups, 1);
    EXPECT_EQ(noCleanup->cleanups, 0);
    // A clean-up without user data is not called, so a clean-up function cannot be relied on to
    // run for a call queued with null.
    EXPECT_EQ(withoutData, 0);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 0);

    Tag* pending = Schedule("pending", 2, 10.0f);
    Object::Destroy(m_Calls);
    // Set to null so that TearDown does not destroy the queue a second time.
    m_Calls = nullptr;
    EXPECT_EQ(pending->cleanups, 1);
    EXPECT_EQ(DelayedCallManager::Get(), nullptr);
}

TEST_F(DelayedCalls, ADestroyedTargetGetsItsCleanUpButNotItsCallback)
{
    RunFrame();
    Object* target = NewTarget();
    Tag* tag = Schedule("gone", 2, 0.0f, target);
    Object::Destroy(target);
    // The call was still queued when its target went. The pass that finds it due drops it: the
    // callback is skipped, but the user data is still released through the clean-up.
    Pass(2, "p");
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(tag->cleanups, 1);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 0);
}

TEST_F(DelayedCalls, BitEightMakesACallWaitForTheNextFrameEvenWhenDue)
{
    RunFrame();
    RunFrame();
    Schedule("waits", 2 | 8, -100.0f);
    // Passing twice without a new frame shows that the wait depends on the frame count and not on
    // the number of passes, although the call has been due for 100 seconds.
    Pass(2, "same frame");
    Pass(2, "same frame again");
    EXPECT_TRUE(TakeLog().empty());
    RunFrame();
    EXPECT_EQ(TakeLog(), Strings{"f3 update: waits"});
}

// The queue reads the time manager in the manager table: another one (as the
// data builder or a file load makes) neither takes the clock over nor, once
// destroyed, takes it away.
TEST_F(DelayedCalls, TheQueueRunsOnTheTimeManagerInTheSlot)
{
    RunFrame();
    RunFrame();
    m_Time->SetTime(5.0);
    // The second time manager is created before the call is queued and destroyed before it runs,
    // so it could disturb both the due time (5 + 1 = 6) and the later comparison. It is not put
    // into the table.
    Object* other = Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, 0);
    Schedule("at six", 2, 1.0f);
    Object::Destroy(other);
    m_Time->SetTime(5.9);
    Pass(2, "early");
    EXPECT_TRUE(TakeLog().empty());
    m_Time->SetTime(6.0);
    Pass(2, "due");
    EXPECT_EQ(TakeLog(), Strings{"due: at six"});
}

TEST_F(DelayedCalls, AnInstalledClockGivesDueTimesAndFrames)
{
    struct Clock : DelayedCallClock
    {
        double GetCurTime() override { return time; }
        int32_t GetFrameCount() override { return frame; }
        double time = 100.0;
        int32_t frame = 7;
    } clock;
    // Remembers the clock in use before the next line replaces it and puts it back on every way
    // out of the test. Being declared after clock, it is destroyed first, so the installed clock
    // is not left pointing at a dead object.
    struct Restore
    {
        ~Restore() { SetDelayedCallClock(&previous); }
        DelayedCallClock& previous = GetDelayedCallClock();
    } restore;
    SetDelayedCallClock(&clock);

    // Due at 102, so this one waits for the time. The next one is due at 99 but was queued in
    // frame 7, so it waits for the frame; the steps below move one and then the other.
    Schedule("later", 2, 2.0f);
    Schedule("next frame", 2 | 8, -1.0f);
    Pass(2, "a");
    EXPECT_TRUE(TakeLog().empty());
    clock.frame = 8;
    Pass(2, "b");
    EXPECT_EQ(TakeLog(), Strings{"b: next frame"});
    clock.time = 102.0;
    Pass(2, "c");
    EXPECT_EQ(TakeLog(), Strings{"c: later"});
}

TEST_F(DelayedCalls, ALateRepeatingCallAloneInTheQueueRunsOncePerPass)
{
    RunFrame();
    RunFrame();
    m_Time->SetTime(0.0);
    Object* target = NewTarget();
    Tag* repeating = Schedule("r", 2, 0.5f, target, 0.5f); // due 0.5, then 1.0, 1.5, ...
    // The call is now five repeats behind (0.5, 1.0, 1.5, 2.0 and 2.5), yet each pass runs it once
    // and moves it on by a single interval.
    m_Time->SetTime(2.6);
    for (const char* pass : {"1", "2", "3"})
    {
        Pass(2, pass);
        EXPECT_EQ(TakeLog(), Strings{std::string(pass) + ": r"});
    }
    // A repeating call keeps its user data from run to run, so the clean-up waits until the call
    // is cancelled.
    EXPECT_EQ(repeating->cleanups, 0);
    m_Calls->CancelCallsForObject(target->GetInstanceID());
    EXPECT_EQ(repeating->cleanups, 1);
}

TEST_F(DelayedCalls, ALateRepeatingCallRerunsWhenItsNewPlaceIsAfterTheNextPosition)
{
    RunFrame();
    RunFrame();
    m_Time->SetTime(0.0);
    Schedule("r", 2, 0.5f, nullptr, 0.5f); // due 0.5; next 1.0
    Schedule("x", 2, 0.6f); // due 0.6
    m_Time->SetTime(2.6);
    // r runs, its copy (1.0) lands after x, which the pass visits next: r runs
    // again; its next copy (1.5) lands past the end the walk remembered.
    Pass(2, "p");
    EXPECT_EQ(TakeLog(), (Strings{"p: r", "p: x", "p: r"}));
    // x was a one-shot call and is gone, so r is alone again: it runs for 1.5 and its next copy,
    // at 2.0, waits for another pass.
    Pass(2, "q");
    EXPECT_EQ(TakeLog(), Strings{"q: r"});
}

TEST_F(DelayedCalls, ARepeatingCallWithoutDelayRunsAtOnceThenEveryRateFromThen)
{
    RunFrame();
    RunFrame();
    m_Time->SetTime(0.0);
    // Due at once (ahead of calls due now); repeats at 0.5, 1.0, ... rather
    // than catching up the second its due time was moved back by.
    Schedule("r", 2, 0.0f, nullptr, 0.5f);
    Schedule("x", 2, 0.0f);
    Pass(2, "p");
    EXPECT_EQ(TakeLog(), (Strings{"p: r", "p: x"}));
    // Counting on from the moved-back due time of -1 would have made r due at -0.5 and again at 0,
    // so it would run here.
    m_Time->SetTime(0.4);
    Pass(2, "q");
    EXPECT_TRUE(TakeLog().empty());
    m_Time->SetTime(0.5);
    Pass(2, "s");
    EXPECT_EQ(TakeLog(), Strings{"s: r"});
}

TEST_F(DelayedCalls, RepeatingCallsWhoseDueTimeCannotMoveRunOncePerPass)
{
    RunFrame();
    RunFrame();
    // At a million seconds a float's step is 1/16 s, so a 0.01 s rate is lost.
    m_Time->SetTime(1.0e6);
    // Due at 999999, and adding 0.01 rounds back to 999999. Each new copy is due again at once,
    // and the pass must still end after running each call a single time.
    Schedule("a", 2, -1.0f, nullptr, 0.01f);
    Schedule("b", 2, -1.0f, nullptr, 0.01f);
    Pass(2, "p");
    EXPECT_EQ(TakeLog(), (Strings{"p: a", "p: b"}));
    Pass(2, "q");
    EXPECT_EQ(TakeLog(), (Strings{"q: a", "q: b"}));
}

TEST_F(DelayedCalls, ADelayThatIsNotANumberNeverComesDueAndBlocksNothing)
{
    RunFrame();
    // Comparisons with a NaN are false, so this call cannot become due. It must not upset the
    // ordering of the calls queued around it either.
    Tag* never = Schedule("never", 2, std::numeric_limits<float>::quiet_NaN());
    Schedule("later", 2, 0.0f);
    Schedule("repeat nan", 2, 0.0f, nullptr, std::numeric_limits<float>::quiet_NaN());
    Pass(2, "p");
    Schedule("after", 2, 0.0f);
    Pass(2, "q");
    EXPECT_EQ(TakeLog(), (Strings{"p: later", "p: repeat nan", "q: after"}));
    // What remains is "never" and the next copy of "repeat nan": it ran once, and adding its rate
    // made its next due time a NaN.
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 2);
    EXPECT_EQ(never->cleanups, 0);
}

namespace
{
struct RecordingDestroyer : DelayedObjectDestroyer
{
    void DestroyObjectChecked(Object* object) override
    {
        // The identifier is noted before Destroy because the object may not be read afterwards. An
        // installed destroyer has to carry out the destruction itself.
        destroyed.push_back(object->GetInstanceID());
        Object::Destroy(object);
    }
    std::vector<int32_t> destroyed;
};
} // namespace

TEST_F(DelayedCalls, DelayedDestructionGoesThroughTheInstalledDestroyer)
{
    RecordingDestroyer destroyer;
    SetDelayedObjectDestroyer(&destroyer);
    RunFrame();
    RunFrame(); // time 0.02
    Object* doomed = NewTarget();
    const int32_t id = doomed->GetInstanceID();
    // Due at 0.02 + 0.05 = 0.07, which lies between the frames at 0.06 and 0.08.
    DestroyObjectDelayed(doomed, 0.05f);
    DestroyObjectDelayed(nullptr, 0.0f);
    RunFrame(); // 0.04
    RunFrame(); // 0.06
    EXPECT_TRUE(destroyer.destroyed.empty());
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 1); // the call on no object was dropped
    RunFrame(); // 0.08: due at its first fixed step
    EXPECT_EQ(destroyer.destroyed, std::vector<int32_t>{id});
    EXPECT_EQ(Object::LookupInstanceID(id), nullptr);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 0);
    // The destroyer is a local object, so it has to be uninstalled before the test returns.
    SetDelayedObjectDestroyer(nullptr);
}
