// The COM object of EncodeService: IEncodeService through its virtual
// functions and through IDispatch, and ISupportErrorInfo, over the
// EncodeService class. It can be aggregated.
#pragma once

#include <windows.h>

#include "bindings/com/kestrova.h"
#include "bindings/com/type_info.h"
#include "service/encode_service.h"
#include "service/properties.h"

namespace kestrova::com {

// The automation type of a property's value: short, LONG or OLE_COLOR.
template <class T>
struct ComTypeOf;
template <>
struct ComTypeOf<std::int16_t> {
    using Type = short;
};
template <>
struct ComTypeOf<std::int32_t> {
    using Type = LONG;
};
template <>
struct ComTypeOf<Colour> {
    using Type = OLE_COLOR;
};
template <class T>
using ComType = typename ComTypeOf<T>::Type;

// Shared by every object; the module loads and frees it.
extern DispatchTypeInfo EncodeServiceTypeInfo;

class EncodeServiceObject final : public IEncodeService, public ISupportErrorInfo {
public:
    // A new object, plain when outer is null, else aggregated by outer (which
    // must then ask for IUnknown), asked for iid.
    static HRESULT Create(IUnknown* outer, REFIID iid, void** out);

    // IUnknown: the controlling object's, the outer one when aggregated.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** out) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* arguments, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError) override;

    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override;

    STDMETHODIMP InitWorkspace(LONG* pResult) override;
    STDMETHODIMP FreeWorkspace(LONG* pResult) override;
    STDMETHODIMP Encode2File(BSTR strImageFile, LONG* pResult) override;
#define KESTROVA_NUMBER_METHODS(id, Name, snake, Type)        \
    STDMETHODIMP get_##Name(ComType<Type>* pVal) override; \
    STDMETHODIMP put_##Name(ComType<Type> newVal) override;
#define KESTROVA_TEXT_METHODS(id, Name, snake, Buffer) \
    STDMETHODIMP get_##Name(BSTR* pVal) override;      \
    STDMETHODIMP put_##Name(BSTR newVal) override;
    KESTROVA_PROPERTIES(KESTROVA_NUMBER_METHODS, KESTROVA_TEXT_METHODS)
#undef KESTROVA_NUMBER_METHODS
#undef KESTROVA_TEXT_METHODS

private:
    // The object's own IUnknown, which an outer object holds and which
    // counts the references.
    class Inner final : public IUnknown {
    public:
        explicit Inner(EncodeServiceObject& owner) : owner_(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

    private:
        EncodeServiceObject& owner_;
    };

    explicit EncodeServiceObject(IUnknown* outer);
    ~EncodeServiceObject();

    Inner inner_{*this};
    IUnknown* controlling_;
    // A plain count: the apartment model keeps an object's calls on one thread.
    ULONG references_ = 0;
    EncodeService service_;
};

}  // namespace kestrova::com
