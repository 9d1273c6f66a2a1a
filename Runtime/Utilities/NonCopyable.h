#pragma once
// A private base for classes that own something a copy would share or free
// twice (a handle, a lock, a registration): one line in place of the deleted
// copy constructor and assignment. An empty base; it adds no bytes except when
// the class's first member derives from it too, so such classes keep the pair.

class NonCopyable
{
public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;

protected:
    NonCopyable() = default;
    ~NonCopyable() = default;
};
