// IDispatch over the registered type library: the type information of
// IEncodeService, loaded on first use, and a cache of its function names.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <vector>

namespace kestrova::com {

class DispatchTypeInfo {
public:
    DispatchTypeInfo(const GUID& library, const IID& iid) : library_(library), iid_(iid) {}

    void Initialize();
    // Frees the type information and the name cache; release is false when
    // the process is ending, since the system libraries may be gone already.
    void Terminate(bool release);

    HRESULT GetTypeInfo(LCID locale, ITypeInfo** out);
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, LCID locale, DISPID* ids);
    HRESULT Invoke(void* object, DISPID member, LCID locale, WORD flags, DISPPARAMS* arguments, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError);

private:
    struct CachedName {
        BSTR Name;
        UINT Length;
        DISPID Id;
    };

    // The type information, loading it when needed; the loader's error when
    // the type library is not registered.
    HRESULT Loaded(LCID locale, ITypeInfo*& info);
    HRESULT Load(LCID locale);

    const GUID& library_;
    const IID& iid_;
    CRITICAL_SECTION lock_{};
    std::atomic<ITypeInfo*> info_{nullptr};
    std::vector<CachedName> names_;
};

}  // namespace kestrova::com
