/*
 * Offers the encoding service to COM hosts, through its own interface and IDispatch, alone or as
 * part of an outer object. Two sets of IUnknown methods work together: the inner one keeps the
 * object's count and answers queries, while the object's own pass to the controlling unknown,
 * which is the outer object or, without one, the inner. Service calls go through small helpers
 * that check an out pointer, run the call and turn exceptions into HRESULTs.
 */
#include "bindings/com/encode_service_object.h"

#include <new>
#include <string>

#include "bindings/com/module.h"

namespace kestrova::com {

DispatchTypeInfo EncodeServiceTypeInfo{LIBID_KESTROVALib, IID_IEncodeService};

namespace {

// Runs one operation so that no exception leaves it.
template <class Body>
HRESULT Guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// The null check comes before read runs, so with a null pointer the operation behind it, such as
// an encoding, never starts. When read throws, *out keeps its old value.
template <class Out, class Read>
HRESULT ReadNumber(Out* out, Read read) {
    if (out == nullptr) return E_POINTER;
    return Guarded([&] {
        *out = static_cast<Out>(read());
        return S_OK;
    });
}

template <class Body>
HRESULT WriteProperty(Body write) {
    return Guarded([&] {
        write();
        return S_OK;
    });
}

// A host's BSTR, null counting as empty; the service reads it up to its
// first zero character.
std::u16string HostString(BSTR text) {
    if (text == nullptr) return {};
    return std::u16string(text, text + SysStringLen(text));
}

template <class Read>
HRESULT ReadText(BSTR* out, Read read) {
    if (out == nullptr) return E_POINTER;
    return Guarded([&] {
        const std::u16string text = read();
        // The length is passed explicitly, so zero characters inside the text survive. The caller
        // owns the copy and releases it with SysFreeString.
        BSTR copy = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
        if (copy == nullptr) return E_OUTOFMEMORY;
        *out = copy;
        return S_OK;
    });
}

}  // namespace

// With an outer object, iid must be IID_IUnknown, as ClassFactory::CreateInstance ensures: the
// reference for another interface would be counted on the outer object, and the Release here would
// destroy the new one.
HRESULT EncodeServiceObject::Create(IUnknown* outer, REFIID iid, void** out) {
    auto* object = new (std::nothrow) EncodeServiceObject(outer);
    if (object == nullptr) return E_OUTOFMEMORY;
    // The query holds the object; when it fails, the release destroys it.
    object->inner_.AddRef();
    const HRESULT hr = object->inner_.QueryInterface(iid, out);
    object->inner_.Release();
    return hr;
}

// The outer object is stored without an AddRef: it holds this object, and a counted reference back
// would keep both alive. The module lock lasts until the destructor.
EncodeServiceObject::EncodeServiceObject(IUnknown* outer) : controlling_(outer != nullptr ? outer : &inner_) {
    LockModule();
}

EncodeServiceObject::~EncodeServiceObject() { UnlockModule(); }

STDMETHODIMP EncodeServiceObject::Inner::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    IUnknown* answer = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
        answer = this;
    } else if (IsEqualIID(iid, IID_IEncodeService) || IsEqualIID(iid, IID_IDispatch)) {
        answer = static_cast<IEncodeService*>(&owner_);
    } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
        answer = static_cast<ISupportErrorInfo*>(&owner_);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Through the interface given out, so an aggregated object counts on its outer one.
    answer->AddRef();
    *out = answer;
    return S_OK;
}

STDMETHODIMP_(ULONG) EncodeServiceObject::Inner::AddRef() { return ++owner_.references_; }

STDMETHODIMP_(ULONG) EncodeServiceObject::Inner::Release() {
    // The count is copied because this inner object is a member of the owner and is gone after the
    // delete.
    const ULONG count = --owner_.references_;
    if (count == 0) delete &owner_;
    return count;
}

// Delegating keeps COM's identity rule: asking an aggregate's interfaces for IUnknown gives the
// outer object's.
STDMETHODIMP EncodeServiceObject::QueryInterface(REFIID iid, void** out) { return controlling_->QueryInterface(iid, out); }
STDMETHODIMP_(ULONG) EncodeServiceObject::AddRef() { return controlling_->AddRef(); }
STDMETHODIMP_(ULONG) EncodeServiceObject::Release() { return controlling_->Release(); }

STDMETHODIMP EncodeServiceObject::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP EncodeServiceObject::GetTypeInfo(UINT, LCID locale, ITypeInfo** out) {
    return EncodeServiceTypeInfo.GetTypeInfo(locale, out);
}

STDMETHODIMP EncodeServiceObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) {
    return EncodeServiceTypeInfo.GetIDsOfNames(names, count, locale, ids);
}

STDMETHODIMP EncodeServiceObject::Invoke(DISPID member, REFIID, LCID locale, WORD flags, DISPPARAMS* arguments,
                                         VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
    return EncodeServiceTypeInfo.Invoke(static_cast<IEncodeService*>(this), member, locale, flags, arguments, result,
                                        exception, argumentError);
}

STDMETHODIMP EncodeServiceObject::InterfaceSupportsErrorInfo(REFIID iid) {
    // S_FALSE is itself a success code, so a caller must compare with S_OK instead of using
    // SUCCEEDED.
    return IsEqualIID(iid, IID_IEncodeService) ? S_OK : S_FALSE;
}

STDMETHODIMP EncodeServiceObject::InitWorkspace(LONG* pResult) {
    return ReadNumber(pResult, [&] { return service_.InitWorkspace(); });
}

STDMETHODIMP EncodeServiceObject::FreeWorkspace(LONG* pResult) {
    return ReadNumber(pResult, [&] { return service_.FreeWorkspace(); });
}

STDMETHODIMP EncodeServiceObject::Encode2File(BSTR strImageFile, LONG* pResult) {
    return ReadNumber(pResult, [&] { return service_.Encode2File(HostString(strImageFile)); });
}

#define KESTROVA_NUMBER_METHODS(id, Name, snake, Type)                              \
    STDMETHODIMP EncodeServiceObject::get_##Name(ComType<Type>* pVal) {              \
        return ReadNumber(pVal, [&] { return service_.get_##Name(); });              \
    }                                                                                \
    STDMETHODIMP EncodeServiceObject::put_##Name(ComType<Type> newVal) {             \
        return WriteProperty([&] { service_.put_##Name(static_cast<Type>(newVal)); }); \
    }
#define KESTROVA_TEXT_METHODS(id, Name, snake, Buffer)                                \
    STDMETHODIMP EncodeServiceObject::get_##Name(BSTR* pVal) {                        \
        return ReadText(pVal, [&] { return service_.get_##Name(); });                 \
    }                                                                                 \
    STDMETHODIMP EncodeServiceObject::put_##Name(BSTR newVal) {                       \
        return WriteProperty([&] { service_.put_##Name(HostString(newVal)); });       \
    }
// Expands to a get and a put for each property in the list. Their names and types must match the
// class's declarations, or this does not compile.
KESTROVA_PROPERTIES(KESTROVA_NUMBER_METHODS, KESTROVA_TEXT_METHODS)
#undef KESTROVA_NUMBER_METHODS
#undef KESTROVA_TEXT_METHODS

}  // namespace kestrova::com
