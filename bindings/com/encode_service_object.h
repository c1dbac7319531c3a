// The COM object of EncodeService: IEncodeService through its virtual
// functions and through IDispatch, and ISupportErrorInfo, over the
// EncodeService class. It can be aggregated.
#pragma once

#include <windows.h>

#include "bindings/com/kestrova.h"
#include "bindings/com/type_info.h"
#include "service/encode_service.h"

namespace kestrova::com {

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
    STDMETHODIMP get_Symbology(short* pVal) override;
    STDMETHODIMP put_Symbology(short newVal) override;
    STDMETHODIMP get_WhiteSpaceWidth(short* pVal) override;
    STDMETHODIMP put_WhiteSpaceWidth(short newVal) override;
    STDMETHODIMP get_BorderWidth(short* pVal) override;
    STDMETHODIMP put_BorderWidth(short newVal) override;
    STDMETHODIMP get_OutputOptions(short* pVal) override;
    STDMETHODIMP put_OutputOptions(short newVal) override;
    STDMETHODIMP get_RotateAngle(short* pVal) override;
    STDMETHODIMP put_RotateAngle(short newVal) override;
    STDMETHODIMP get_TextAlign(LONG* pVal) override;
    STDMETHODIMP put_TextAlign(LONG newVal) override;
    STDMETHODIMP get_CharSize(short* pVal) override;
    STDMETHODIMP put_CharSize(short newVal) override;
    STDMETHODIMP get_CharSet(BSTR* pVal) override;
    STDMETHODIMP put_CharSet(BSTR newVal) override;
    STDMETHODIMP get_CodedText(BSTR* pVal) override;
    STDMETHODIMP put_CodedText(BSTR newVal) override;
    STDMETHODIMP get_Prefix(BSTR* pVal) override;
    STDMETHODIMP put_Prefix(BSTR newVal) override;
    STDMETHODIMP get_Surfix(BSTR* pVal) override;
    STDMETHODIMP put_Surfix(BSTR newVal) override;
    STDMETHODIMP get_ForeColor(OLE_COLOR* pVal) override;
    STDMETHODIMP put_ForeColor(OLE_COLOR newVal) override;
    STDMETHODIMP get_BackColor(OLE_COLOR* pVal) override;
    STDMETHODIMP put_BackColor(OLE_COLOR newVal) override;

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
