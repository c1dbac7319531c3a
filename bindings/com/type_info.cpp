/*
 * Answers the type information half of IDispatch from a registered type library, which is loaded
 * on first use and then kept. Loaded is the gate that the public calls pass through: it returns
 * the shared ITypeInfo or has Load fetch it under the lock. Load also caches the member names, so
 * that GetIDsOfNames can often answer without asking the type information. Initialize must come
 * before any other call and Terminate after the last one.
 */
#include "bindings/com/type_info.h"

#include <cwchar>
#include <new>

namespace kestrova::com {

namespace {

// The library's version, 1.0.
constexpr WORD LibraryMajor = 1;
constexpr WORD LibraryMinor = 0;

}  // namespace

void DispatchTypeInfo::Initialize() { InitializeCriticalSection(&lock_); }

// With release false, the strings and the type information are left alone and no call is made into
// the library that owns them; only the vector and the lock are cleaned up.
void DispatchTypeInfo::Terminate(bool release) {
    if (release) {
        for (const CachedName& entry : names_) SysFreeString(entry.Name);
        if (ITypeInfo* info = info_.exchange(nullptr)) info->Release();
    }
    names_.clear();
    DeleteCriticalSection(&lock_);
}

// Once the pointer is set, callers take no lock. A failed load leaves it null, so the next call
// tries again. The locale counts only for the call that loads.
HRESULT DispatchTypeInfo::Loaded(LCID locale, ITypeInfo*& info) {
    info = info_.load(std::memory_order_acquire);
    if (info != nullptr) return S_OK;
    EnterCriticalSection(&lock_);
    HRESULT hr = S_OK;
    // Another thread may have finished loading while this one waited for the lock. The catch keeps
    // an exception from skipping LeaveCriticalSection.
    if (info_.load(std::memory_order_relaxed) == nullptr) {
        try {
            hr = Load(locale);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    LeaveCriticalSection(&lock_);
    info = info_.load(std::memory_order_acquire);
    return hr;
}

HRESULT DispatchTypeInfo::Load(LCID locale) {
    ITypeLib* library = nullptr;
    HRESULT hr = LoadRegTypeLib(library_, LibraryMajor, LibraryMinor, locale, &library);
    if (FAILED(hr)) return hr;
    ITypeInfo* info = nullptr;
    hr = library->GetTypeInfoOfGuid(iid_, &info);
    library->Release();
    if (FAILED(hr)) return hr;
    // The extended form, when the type information offers one.
    ITypeInfo2* extended = nullptr;
    // A successful query adds a reference of its own, so the first one is given back and exactly
    // one remains for Terminate to release.
    if (SUCCEEDED(info->QueryInterface(IID_ITypeInfo2, reinterpret_cast<void**>(&extended)))) {
        info->Release();
        info = extended;
    }

    TYPEATTR* attributes = nullptr;
    hr = info->GetTypeAttr(&attributes);
    if (FAILED(hr)) {
        info->Release();
        return hr;
    }
    std::vector<CachedName> names;
    names.reserve(attributes->cFuncs);
    for (UINT index = 0; index < attributes->cFuncs; ++index) {
        FUNCDESC* function = nullptr;
        // A function that cannot be described is just left out of the cache; its name is then
        // looked up in the type information itself.
        if (FAILED(info->GetFuncDesc(index, &function))) continue;
        BSTR name = nullptr;
        if (SUCCEEDED(info->GetDocumentation(function->memid, &name, nullptr, nullptr, nullptr)) && name != nullptr) {
            // The cache takes over the BSTR, which Terminate frees.
            names.push_back({name, SysStringLen(name), function->memid});
        }
        info->ReleaseFuncDesc(function);
    }
    info->ReleaseTypeAttr(attributes);
    // The names must be in place before the pointer is published: GetIDsOfNames reads them without
    // the lock as soon as it sees the pointer.
    names_ = std::move(names);
    info_.store(info, std::memory_order_release);
    return S_OK;
}

HRESULT DispatchTypeInfo::GetTypeInfo(LCID locale, ITypeInfo** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    ITypeInfo* info = nullptr;
    if (const HRESULT hr = Loaded(locale, info); info == nullptr) return FAILED(hr) ? hr : E_UNEXPECTED;
    // This reference belongs to the caller; the cached one stays with this object.
    info->AddRef();
    *out = info;
    return S_OK;
}

HRESULT DispatchTypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, LCID locale, DISPID* ids) {
    ITypeInfo* info = nullptr;
    if (const HRESULT hr = Loaded(locale, info); info == nullptr) return FAILED(hr) ? hr : E_UNEXPECTED;
    for (UINT i = 0; i < count; ++i) {
        const std::size_t length = std::wcslen(names[i]);
        // The cache is searched from its last entry; case counts here, the
        // type information's own search below ignores it.
        bool cached = false;
        for (auto entry = names_.rbegin(); entry != names_.rend(); ++entry) {
            if (entry->Length == length && std::wmemcmp(entry->Name, names[i], length) == 0) {
                ids[i] = entry->Id;
                cached = true;
                break;
            }
        }
        if (!cached) {
            if (const HRESULT hr = info->GetIDsOfNames(names + i, 1, ids + i); FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// ITypeInfo::Invoke calls through the object's virtual function table, so object must point to the
// very interface that iid_ names.
HRESULT DispatchTypeInfo::Invoke(void* object, DISPID member, LCID locale, WORD flags, DISPPARAMS* arguments,
                                 VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
    ITypeInfo* info = nullptr;
    if (const HRESULT hr = Loaded(locale, info); info == nullptr) return FAILED(hr) ? hr : E_UNEXPECTED;
    return info->Invoke(object, member, flags, arguments, result, exception, argumentError);
}

}  // namespace kestrova::com
