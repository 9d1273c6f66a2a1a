#pragma once
// Clips with a chosen time range and events, Animation components on fresh
// game objects, a time manager whose clock the test sets, and a record of
// every log entry. Objects made here are destroyed, newest first, by
// DestroyAll.

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Every entry the log sink receives while in scope.
class AnimationLogLines
{
public:
    struct Line
    {
        std::string message;
        std::string file;
        int line;
        uint32_t mode;
        int32_t context;
    };
    AnimationLogLines()
    {
        Lines().clear();
        SetLogObserver(&Observe);
    }
    ~AnimationLogLines() { SetLogObserver(nullptr); }
    AnimationLogLines(const AnimationLogLines&) = delete;
    AnimationLogLines& operator=(const AnimationLogLines&) = delete;
    std::vector<Line> Take() { return std::move(Lines()); }

private:
    static std::vector<Line>& Lines()
    {
        static std::vector<Line> lines;
        return lines;
    }
    static void Observe(const LogEntryView& entry)
    {
        Lines().push_back({entry.message, entry.file, entry.line, entry.mode, entry.contextInstanceID});
    }
};

class AnimationObjects
{
public:
    // A time manager in its slot, at time 0.
    void StartTime()
    {
        m_Time = static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, 0));
        ManagerTable::Set(kTimeManager, m_Time);
        m_Time->SetTime(0.0);
    }
    void SetNow(double now) { m_Time->SetTime(now); }

    // A clip named `name` whose range is (start, end), with events at the given times.
    AnimationClip* Clip(const char* name, float start, float end, int32_t wrapMode = 0,
                        std::initializer_list<std::pair<float, const char*>> events = {})
    {
        auto* clip = static_cast<AnimationClip*>(Object::CreateByClassID(CLASS_AnimationClip, 0, nullptr, 0));
        clip->SetName(name);
        FloatCurve curve;
        curve.path = "";
        curve.attribute = "m_Value";
        curve.classID = 114;
        const Keyframe<float> keys[2] = {Keyframe<float>(start, 0.0f), Keyframe<float>(end, 1.0f)};
        curve.curve.Assign(keys, keys + 2);
        clip->GetFloatCurves().push_back(curve);
        for (const auto& [time, function] : events)
        {
            AnimationEvent event;
            event.time = time;
            event.functionName = function;
            clip->GetEvents().push_back(event);
        }
        clip->SetWrapMode(wrapMode);
        clip->AfterLoad(kAfterLoadCreatedAtRuntime);
        m_Objects.push_back(clip->GetInstanceID());
        return clip;
    }

    Velto::GameObject* NewGameObject(bool active = true)
    {
        auto* go = static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
        go->ResetToDefaults();
        m_Objects.push_back(go->GetInstanceID());
        go->AddComponentInternal(
            static_cast<Velto::Component*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0)));
        if (active)
            go->Activate();
        return go;
    }

    // An Animation on a new active game object holding the clips; nothing plays automatically.
    Animation* Component(std::initializer_list<AnimationClip*> clips, Velto::GameObject* go = nullptr)
    {
        auto* animation = static_cast<Animation*>(Object::CreateByClassID(CLASS_Animation, 0, nullptr, 0));
        animation->SetPlayAutomatically(false);
        for (AnimationClip* clip : clips)
            animation->GetClipsInternal().push_back(PPtr<AnimationClip>(clip));
        (go ? go : NewGameObject())->AddComponentInternal(animation);
        return animation;
    }

    void DestroyAll()
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
        {
            Object* object = Object::LookupInstanceID(*it);
            if (!object)
                continue;
            if (Object::IsDerivedFrom(object, CLASS_GameObject))
                DestroyGameObjectHierarchy(*static_cast<Velto::GameObject*>(object));
            else
                Object::Destroy(object);
        }
        m_Objects.clear();
        if (m_Time)
        {
            Object::Destroy(m_Time);
            m_Time = nullptr;
        }
    }

    TimeManager* m_Time = nullptr;
    std::vector<int32_t> m_Objects;
};
