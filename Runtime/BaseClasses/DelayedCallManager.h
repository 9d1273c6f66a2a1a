#pragma once
// The engine's one queue of calls to be made later on an object: a script's
// "Start", Invoke and InvokeRepeating, coroutine resumption, delayed
// destruction, web-request completion polls, audio sources that play on awake.
//
// A call names its target by instance identifier, waits until its due time
// (seconds of game time from the installed DelayedCallClock, which the time
// manager provides; float32) and, optionally, until a later
// frame, and runs only in passes whose run mask shares one of its mode bits.
// The player loop and level loading run the queue several times a frame:
//
//   bit 1   at the end of each fixed step
//   bit 2   after the update pass of behaviours, and again after the late-update pass
//   bit 4   once per frame before the fixed steps
//   bit 8   not a run mask: the call waits for the next frame (at queueing and at each repeat)
//   bit 16  after a level has been loaded and its objects integrated
//   bit 32  at the end of the frame, after rendering
//
// Calls queued during a pass never run in that pass. A call whose target no
// longer exists is dropped when it comes due, with its clean-up. Callbacks may
// cancel or queue calls, their own target's included. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/MemoryPoolAllocator.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <new>

// Queue nodes come from a pool refilled 32768 bytes at a time, so queueing and
// cancelling calls stay off the general allocator once the pool has grown.
template <class T>
using DelayedCallPoolAllocator = MemoryPoolAllocator<T, 32768>;

class DelayedCallManager : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(DelayedCallManager, GlobalGameManager)
    // No fields beyond the manager base.
    VELTO_DECLARE_TRANSFER(DelayedCallManager)
public:
    // The call, made on the resolved target.
    typedef void DelayedCall(Object* target, void* userData);
    // Releases the user data of a call that ran, was cancelled or was dropped.
    typedef void CleanupUserData(void* userData);
    // For CancelCalls: whether a call with this user data is to be cancelled.
    typedef bool ShouldCancelCall(void* userData, void* extra);

    enum ModeBits : int32_t
    {
        kRunFixedFrameRate = 1,
        kRunDynamicFrameRate = 2,
        kRunStartupFrame = 4,
        kWaitForNextFrame = 8,
        kAfterLoadingCompleted = 16,
        kEndOfFrame = 32,
    };

    DelayedCallManager(BaseAllocator* allocator, int32_t mode);
    // Runs ClearAll.
    ~DelayedCallManager() override;

    // The manager in slot 9, or null while the slot is empty.
    static DelayedCallManager* Get();

    // Queues a call on the target: due at the time manager's current time
    // (double) + delay (a delay of exactly 0 counts as -1), rounded to float32,
    // after every call due at the same time or earlier. With mode bit 8 it also
    // waits for the next frame. A repeat rate other than 0 re-queues it by that
    // much after each run. A due time that is not a number is never reached.
    void ScheduleCall(DelayedCall* callback, int32_t targetInstanceID, float delay, void* userData, float repeatRate,
                      CleanupUserData* cleanup, int32_t mode);

    // Each removes matching calls on the target and then runs their clean-ups
    // (where clean-up and user data are both set).
    void CancelCallsForObject(int32_t targetInstanceID);
    // Calls on the target whose callback is a or b.
    void CancelCall(int32_t targetInstanceID, DelayedCall* a, DelayedCall* b);
    // Calls on the target with this callback for which shouldCancel (when given) says yes.
    void CancelCalls(int32_t targetInstanceID, DelayedCall* callback, ShouldCancelCall* shouldCancel = nullptr,
                     void* extra = nullptr);

    // One pass with the run mask: every due call sharing a bit with it, queued
    // before this pass and past its frame wait, runs in due-time order.
    void Update(int32_t runMask);

    // Empties the queue, running every clean-up.
    void ClearAll();

    // ---- Inspection (diagnostics and tests)

    int32_t GetQueuedCallCount() const { return static_cast<int32_t>(m_Queue.size()); }
    // Whether some queued call on the target has this callback.
    bool HasCall(int32_t targetInstanceID, DelayedCall* callback) const;
    // The pass counter: passes run so far.
    int32_t GetPassCounter() const { return m_PassCounter; }

private:
    struct Record
    {
        float time;
        int32_t earliestFrame; // -1: none
        float repeatRate;
        // What was taken off a delay of 0 to make the call due at once; the
        // first repetition adds it back, so repeats count from the time the
        // call was made, not a second before it.
        float shift;
        bool repeat;
        void* userData;
        DelayedCall* call;
        CleanupUserData* cleanup;
        int32_t target;
        int32_t mode;
        int32_t stamp;
    };
    typedef std::multimap<float, Record, std::less<float>, DelayedCallPoolAllocator<std::pair<const float, Record>>>
        Queue;

    // A position in the queue that a walk will visit next. Removing the record
    // it names moves it to the following one; every walk under way registers one.
    struct Cursor : private NonCopyable
    {
        explicit Cursor(DelayedCallManager& manager, Queue::iterator at);
        ~Cursor();

        DelayedCallManager& owner;
        Queue::iterator position;
        Cursor* outer;
        // The record it named was removed (and it moved on).
        bool moved = false;
    };

    static void RunCleanup(const Record& record);
    void Insert(const Record& record);
    // Moves every cursor naming the record on to the next one.
    void StepCursorsPast(Queue::iterator it);
    void Erase(Queue::iterator it);
    Queue::node_type Extract(Queue::iterator it);
    // Removes every record on the target that `matches`, then runs their clean-ups.
    template <class Matches>
    void CancelMatching(int32_t targetInstanceID, Matches matches);

    Queue m_Queue;
    Cursor* m_Cursors = nullptr;
    int32_t m_PassCounter = 0;
};

DelayedCallManager* GetDelayedCallManager();

// What delayed destruction uses to destroy an object. The default is the
// game-object utility's DestroyObjectChecked with its dependency check;
// SetDelayedObjectDestroyer puts another in its place (tests).
class DelayedObjectDestroyer
{
public:
    virtual ~DelayedObjectDestroyer() = default;
    virtual void DestroyObjectChecked(Object* object) = 0;
};

// Null restores the default. Main thread.
void SetDelayedObjectDestroyer(DelayedObjectDestroyer* destroyer);
DelayedObjectDestroyer& GetDelayedObjectDestroyer();
// The game-object utility's destroyer (GameObjectUtility.cpp).
DelayedObjectDestroyer& GetDefaultDelayedObjectDestroyer();

// Queues the destruction of the object (none: target 0, which is then simply
// dropped) after the delay: mode 3, no user data, no repeat. Nothing when the
// delayed-call manager does not exist.
void DestroyObjectDelayed(Object* object, float delay);
