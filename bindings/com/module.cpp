// The module of Kestrova.DLL: its start-up and shut-down, the lock count, the
// object table and the four exports of an in-process server.
#include <windows.h>

#include <new>
#include <string>
#include <string_view>

#include "bindings/com/class_factory.h"
#include "bindings/com/encode_service_object.h"
#include "bindings/com/module.h"
#include "bindings/com/registrar.h"
#include "bindings/com/resource.h"

namespace kestrova::com {

namespace {

HMODULE ModuleInstance = nullptr;
LONG LockCount = 0;
// Guards the making of the class factories on their first request.
CRITICAL_SECTION FactoryLock;

struct ObjectEntry {
    const CLSID& Clsid;
    UINT RegistryScript;  // resource of type "REGISTRY"
    CreateObject Create;
    ClassFactory* Factory;  // made on first request, held by the module
};

ObjectEntry Objects[] = {
    {CLSID_EncodeService, IDR_ENCODESERVICE, EncodeServiceObject::Create, nullptr},
};

// The full file name of this library; empty when it cannot be had.
std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(ModuleInstance, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

HRESULT RunScript(UINT resource, RegistryAction action) {
    HRSRC found = FindResourceW(ModuleInstance, MAKEINTRESOURCEW(resource), L"REGISTRY");
    HGLOBAL loaded = found != nullptr ? LoadResource(ModuleInstance, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
    const std::string_view script(static_cast<const char*>(data), SizeofResource(ModuleInstance, found));
    const std::wstring path = ModulePath();
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    return RunRegistryScript(script, path, action);
}

// The type library is resource TYPELIB 1, which LoadTypeLibEx finds in the module.
HRESULT LoadModuleTypeLib(const std::wstring& path, ITypeLib** library) {
    return LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
}

HRESULT RegisterTypeLibrary() {
    std::wstring path = ModulePath();
    ITypeLib* library = nullptr;
    HRESULT hr = LoadModuleTypeLib(path, &library);
    if (FAILED(hr)) return hr;
    std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
    hr = RegisterTypeLib(library, path.data(), folder.data());
    library->Release();
    return hr;
}

HRESULT UnregisterTypeLibrary() {
    ITypeLib* library = nullptr;
    HRESULT hr = LoadModuleTypeLib(ModulePath(), &library);
    if (FAILED(hr)) return hr;
    TLIBATTR* attributes = nullptr;
    hr = library->GetLibAttr(&attributes);
    if (SUCCEEDED(hr)) {
        // A type library that is not registered is unregistered already, as
        // a second regsvr32 /u expects.
        BSTR registered = nullptr;
        if (FAILED(QueryPathOfRegTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                         attributes->lcid, &registered))) {
            hr = S_OK;
        } else {
            SysFreeString(registered);
            hr = UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                   attributes->lcid, attributes->syskind);
        }
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
    return hr;
}

HRESULT UpdateRegistry(RegistryAction action) {
    for (const ObjectEntry& entry : Objects) {
        if (const HRESULT hr = RunScript(entry.RegistryScript, action); FAILED(hr)) return hr;
    }
    return action == RegistryAction::Register ? RegisterTypeLibrary() : UnregisterTypeLibrary();
}

void StartModule(HMODULE instance) {
    ModuleInstance = instance;
    InitializeCriticalSection(&FactoryLock);
    EncodeServiceTypeInfo.Initialize();
}

// When the process is ending, other libraries may be unloaded already: then
// nothing is released through them.
void EndModule(bool processEnding) {
    if (!processEnding) {
        for (ObjectEntry& entry : Objects) {
            if (entry.Factory != nullptr) entry.Factory->Release();
            entry.Factory = nullptr;
        }
    }
    EncodeServiceTypeInfo.Terminate(!processEnding);
    DeleteCriticalSection(&FactoryLock);
}

}  // namespace

void LockModule() { InterlockedIncrement(&LockCount); }
void UnlockModule() { InterlockedDecrement(&LockCount); }

}  // namespace kestrova::com

using namespace kestrova::com;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        StartModule(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        EndModule(reserved != nullptr);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    for (ObjectEntry& entry : Objects) {
        if (!IsEqualCLSID(clsid, entry.Clsid)) continue;
        EnterCriticalSection(&FactoryLock);
        if (entry.Factory == nullptr) entry.Factory = new (std::nothrow) ClassFactory(entry.Create);
        ClassFactory* factory = entry.Factory;
        LeaveCriticalSection(&FactoryLock);
        if (factory == nullptr) return E_OUTOFMEMORY;
        return factory->QueryInterface(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() { return InterlockedCompareExchange(&LockCount, 0, 0) == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
    try {
        return UpdateRegistry(RegistryAction::Register);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDAPI DllUnregisterServer() {
    try {
        return UpdateRegistry(RegistryAction::Unregister);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
