#pragma once
// Owning handles for GObject instances and g_malloc'd strings, so that GMime objects are released
// on every path, exceptions included.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace pelnor {

// Holds one reference to a GObject; copying takes another reference.
template <typename T>
class GRef
{
public:
    GRef() = default;
    ~GRef() { reset(); }

    // Takes over a reference the caller already owns (the result of a *_new function).
    static GRef adopt(T *object)
    {
        GRef ref;
        ref.m_object = object;
        return ref;
    }
    // Takes a new reference to an object owned elsewhere (the result of a *_get function).
    static GRef retain(T *object)
    {
        if (object)
            g_object_ref(object);
        return adopt(object);
    }

    GRef(const GRef &other) : m_object(other.m_object)
    {
        if (m_object)
            g_object_ref(m_object);
    }
    GRef &operator=(const GRef &other)
    {
        if (this != &other)
            *this = retain(other.m_object);
        return *this;
    }
    GRef(GRef &&other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GRef &operator=(GRef &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }

    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    void reset()
    {
        if (m_object)
            g_object_unref(std::exchange(m_object, nullptr));
    }

private:
    T *m_object = nullptr;
};

struct GFreeDeleter {
    void operator()(void *memory) const { g_free(memory); }
};

// A string that GMime allocated and the caller must free.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

} // namespace pelnor
