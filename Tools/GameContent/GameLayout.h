#pragma once
// The layout file written beside a game folder (DIR-layout.txt): the numbers
// the generator placed things with, for scripted input and checks that must
// not guess them. One entry per line, '#' starts a comment:
//
//   course INDEX SCENE LENGTH   a level's course length as the controller
//                               computes it (printed so it reads back exactly)
//   rect NAME X Y W H           a control's screen rectangle in points of the
//                               landscape 480 x 320 view, origin top left (the
//                               scripted input's coordinates)
//   profile INDEX Z:Y Z:Y ...   one continuous run of a level's ground: its
//                               points along Z (straight lines between them);
//                               between two runs of a level lies a gap
//   obstacle INDEX ZMIN ZMAX    where an obstacle covers a level's ground
//   checkpoint INDEX Z Y        the ground point under a level's checkpoint
//
// Names are dotted: "hud.accelerate", "menu.main.play", "crash.retry".
#include <string>
#include <utility>
#include <vector>

class GameLayoutFile
{
public:
    void AddCourse(int index, const std::string& scene, float length);
    void AddRect(const std::string& name, float x, float y, float width, float height);
    // Points as (z, y) pairs.
    void AddProfileRun(int index, const std::vector<std::pair<float, float>>& points);
    void AddObstacle(int index, float zMin, float zMax);
    void AddCheckpoint(int index, float z, float y);
    // The file's text, entries in the order added.
    std::string Text() const;
    // Parses a layout text; false with the reason on a malformed line.
    bool Parse(const std::string& text, std::string* error);

    struct Course
    {
        int index = 0;
        std::string scene;
        float length = 0.0f;
    };
    struct Rect
    {
        std::string name;
        float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    };
    struct ProfileRun
    {
        int index = 0;
        std::vector<std::pair<float, float>> points;
    };
    struct Obstacle
    {
        int index = 0;
        float zMin = 0.0f, zMax = 0.0f;
    };
    const std::vector<Course>& Courses() const { return m_Courses; }
    const std::vector<ProfileRun>& ProfileRuns() const { return m_ProfileRuns; }
    struct Checkpoint
    {
        int index = 0;
        float z = 0.0f, y = 0.0f;
    };
    const std::vector<Obstacle>& Obstacles() const { return m_Obstacles; }
    const std::vector<Checkpoint>& Checkpoints() const { return m_Checkpoints; }
    const std::vector<Rect>& Rects() const { return m_Rects; }
    const Rect* FindRect(const std::string& name) const;

private:
    std::vector<Course> m_Courses;
    std::vector<Rect> m_Rects;
    std::vector<ProfileRun> m_ProfileRuns;
    std::vector<Obstacle> m_Obstacles;
    std::vector<Checkpoint> m_Checkpoints;
    // Entries in the order added, so the text keeps it.
    std::vector<std::string> m_Lines;
};

// The landscape view the rectangles are given in.
constexpr float kGameLayoutViewWidth = 480.0f;
constexpr float kGameLayoutViewHeight = 320.0f;
