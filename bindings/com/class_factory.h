// The one class factory of the module. The module keeps one reference to it,
// so only the references of outside holders lock the module.
#pragma once

#include <windows.h>

namespace kestrova::com {

// Makes an object, plain (no outer) or aggregated, and gives its interface iid.
using CreateObject = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

class ClassFactory final : public IClassFactory {
public:
    // The new factory holds the module's reference.
    explicit ClassFactory(CreateObject create);
    ~ClassFactory();
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    CreateObject create_;
    ULONG references_ = 1;
    CRITICAL_SECTION lock_;
};

}  // namespace kestrova::com
