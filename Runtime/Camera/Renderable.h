#pragma once
// Something drawn by the render loops at a render queue of its own rather than
// as a culled renderer (projectors, halos). The render manager keeps them by
// queue; the implementation takes the camera being rendered from the render
// manager.

class Renderable
{
public:
    virtual ~Renderable() = default;
    virtual void RenderRenderable() = 0;
};
