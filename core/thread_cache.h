// A value of T for each thread that asks for one: made on the thread's first
// request, destroyed when the thread ends. Each cache is its own type T, so
// that two caches of the same contents never share a value.
//
// In Kestrova.DLL a C++ thread_local with a destructor would make the host's
// threads hang as they end, and the host with them at exit: the mingw runtime
// runs those destructors through its pthreads layer, which waits forever for
// a thread the host made. There the values live in fibre-local storage
// instead, whose callback the system itself runs when a thread ends.
#pragma once

#ifdef _WIN32
#include <memory>
#endif

namespace kestrova {

#ifdef _WIN32

namespace detail {

inline constexpr unsigned long NoThreadSlot = 0xFFFFFFFFul;

// A new slot whose values destroy frees, or NoThreadSlot.
unsigned long NewThreadSlot(void(__stdcall* destroy)(void*));
void* ThreadSlotValue(unsigned long slot);
bool SetThreadSlotValue(unsigned long slot, void* value);

template <class T>
void __stdcall DestroyThreadValue(void* value) {
    delete static_cast<T*>(value);
}

}  // namespace detail

template <class T>
T& ThreadCache() {
    static const unsigned long slot = detail::NewThreadSlot(&detail::DestroyThreadValue<T>);
    if (slot != detail::NoThreadSlot) {
        if (void* value = detail::ThreadSlotValue(slot)) return *static_cast<T*>(value);
        auto made = std::make_unique<T>();
        if (detail::SetThreadSlotValue(slot, made.get())) return *made.release();
    }
    // Without a slot the thread keeps a value of its own for its life; the
    // pointer has no destructor to run.
    thread_local T* kept = nullptr;
    if (kept == nullptr) kept = new T();
    return *kept;
}

// Frees every thread's values and the slots, before the library is unloaded
// from a process that goes on; at process end nothing is freed.
void ReleaseThreadCaches();

#else

template <class T>
T& ThreadCache() {
    thread_local T value;
    return value;
}

#endif

}  // namespace kestrova
