/*
 * Gives COM clients new objects through the creation function it was built with, and keeps the
 * module locked while outsiders hold the factory. The count starts at one, the module's own
 * reference, so outside use shows as two or more. LockServer adds locks that do not depend on that
 * count.
 */
#include "bindings/com/class_factory.h"

#include "bindings/com/module.h"

namespace kestrova::com {

ClassFactory::ClassFactory(CreateObject create) : create_(create) { InitializeCriticalSection(&lock_); }

ClassFactory::~ClassFactory() { DeleteCriticalSection(&lock_); }

STDMETHODIMP ClassFactory::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Going from the module's one reference to two means an outside holder.
STDMETHODIMP_(ULONG) ClassFactory::AddRef() {
    EnterCriticalSection(&lock_);
    const ULONG count = ++references_;
    LeaveCriticalSection(&lock_);
    if (count == 2) LockModule();
    return count;
}

// Mirrors AddRef: going from 3 to 2 changes nothing, 2 to 1 unlocks the module, 1 to 0 deletes.
// The delete comes after the section is left, because the destructor deletes that section.
STDMETHODIMP_(ULONG) ClassFactory::Release() {
    EnterCriticalSection(&lock_);
    const ULONG count = --references_;
    LeaveCriticalSection(&lock_);
    if (count == 1) UnlockModule();
    if (count == 0) delete this;
    return count;
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // An aggregated object can only hand its outer object its own IUnknown.
    if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return create_(outer, iid, out);
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
    if (lock) {
        LockModule();
    } else {
        UnlockModule();
    }
    return S_OK;
}

}  // namespace kestrova::com
