// The module of Kestrova.DLL: its start-up and shut-down, the lock count, the
// object table, the four exports of an in-process server, and DllInstall for
// registering for one user (regsvr32 /n /i:user).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <new>
#include <string>
#include <string_view>

#include "bindings/com/class_factory.h"
#include "bindings/com/encode_service_object.h"
#include "bindings/com/module.h"
#include "bindings/com/registrar.h"
#include "bindings/com/resource.h"
#include "core/thread_cache.h"

// Declared by Windows' oleauto.h, not by mingw's; in oleaut32 since Vista.
extern "C" HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* library, OLECHAR* fullPath, OLECHAR* helpFolder);
extern "C" HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID library, WORD major, WORD minor, LCID locale,
                                                   SYSKIND system);

namespace kestrova::com {

namespace {

// Registered for every user of the machine (HKEY_CLASSES_ROOT, which needs
// administrator rights) or for the calling user alone
// (HKEY_CURRENT_USER\Software\Classes, which does not).
enum class Scope { Machine, User };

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

HRESULT RunScript(UINT resource, RegistryAction action, HKEY classesRoot) {
    HRSRC found = FindResourceW(ModuleInstance, MAKEINTRESOURCEW(resource), L"REGISTRY");
    HGLOBAL loaded = found != nullptr ? LoadResource(ModuleInstance, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
    const std::string_view script(static_cast<const char*>(data), SizeofResource(ModuleInstance, found));
    const std::wstring path = ModulePath();
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    return RunRegistryScript(script, path, action, classesRoot);
}

// The type library is resource TYPELIB 1, which LoadTypeLibEx finds in the module.
HRESULT LoadModuleTypeLib(const std::wstring& path, ITypeLib** library) {
    return LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
}

HRESULT RegisterTypeLibrary(Scope scope) {
    std::wstring path = ModulePath();
    ITypeLib* library = nullptr;
    HRESULT hr = LoadModuleTypeLib(path, &library);
    if (FAILED(hr)) return hr;
    std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
    hr = scope == Scope::Machine ? RegisterTypeLib(library, path.data(), folder.data())
                                 : RegisterTypeLibForUser(library, path.data(), folder.data());
    library->Release();
    return hr;
}

// Whether the library is registered under its own system kind in the given
// classes key: the DLL of the other bitness registers the same library under
// its kind, which QueryPathOfRegTypeLib would also find.
bool TypeLibraryRegistered(const TLIBATTR& attributes, HKEY classesRoot) {
    wchar_t library[40];
    if (StringFromGUID2(attributes.guid, library, 40) == 0) return false;
    wchar_t key[96];
    swprintf(key, 96, L"TypeLib\\%ls\\%x.%x\\%lx\\%ls", library, attributes.wMajorVerNum, attributes.wMinorVerNum,
             static_cast<unsigned long>(attributes.lcid), attributes.syskind == SYS_WIN64 ? L"win64" : L"win32");
    HKEY opened = nullptr;
    if (RegOpenKeyExW(classesRoot, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

HRESULT UnregisterTypeLibrary(Scope scope, HKEY classesRoot) {
    ITypeLib* library = nullptr;
    HRESULT hr = LoadModuleTypeLib(ModulePath(), &library);
    if (FAILED(hr)) return hr;
    TLIBATTR* attributes = nullptr;
    hr = library->GetLibAttr(&attributes);
    if (SUCCEEDED(hr)) {
        // A type library that is not registered is unregistered already, as
        // a second regsvr32 /u expects.
        if (!TypeLibraryRegistered(*attributes, classesRoot)) {
            hr = S_OK;
        } else {
            const auto unregister = scope == Scope::Machine ? UnRegisterTypeLib : UnRegisterTypeLibForUser;
            hr = unregister(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                            attributes->syskind);
        }
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
    return hr;
}

// The user's classes key, made when it is not there yet.
class UserClasses {
public:
    UserClasses() {
        status_ = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                  &key_, nullptr);
    }
    ~UserClasses() {
        if (status_ == ERROR_SUCCESS) RegCloseKey(key_);
    }
    UserClasses(const UserClasses&) = delete;
    UserClasses& operator=(const UserClasses&) = delete;
    LSTATUS Status() const { return status_; }
    HKEY Key() const { return key_; }

private:
    HKEY key_ = nullptr;
    LSTATUS status_;
};

HRESULT UpdateRegistry(RegistryAction action, Scope scope) {
    HKEY classesRoot = HKEY_CLASSES_ROOT;
    UserClasses user;
    if (scope == Scope::User) {
        if (user.Status() != ERROR_SUCCESS) return HRESULT_FROM_WIN32(user.Status());
        classesRoot = user.Key();
    }
    for (const ObjectEntry& entry : Objects) {
        if (const HRESULT hr = RunScript(entry.RegistryScript, action, classesRoot); FAILED(hr)) return hr;
    }
    return action == RegistryAction::Register ? RegisterTypeLibrary(scope) : UnregisterTypeLibrary(scope, classesRoot);
}

HRESULT UpdateRegistryOrOutOfMemory(RegistryAction action, Scope scope) {
    try {
        return UpdateRegistry(action, scope);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void StartModule(HMODULE instance) {
    ModuleInstance = instance;
    InitializeCriticalSection(&FactoryLock);
    EncodeServiceTypeInfo.Initialize();
}

// When the process is ending, other libraries may be unloaded already: then
// nothing is released through them. Unloaded from a process that goes on,
// the library frees its threads' caches, whose callbacks would otherwise run
// at those threads' end, with the library's code gone.
void EndModule(bool processEnding) {
    if (!processEnding) {
        for (ObjectEntry& entry : Objects) {
            if (entry.Factory != nullptr) entry.Factory->Release();
            entry.Factory = nullptr;
        }
        ReleaseThreadCaches();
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

STDAPI DllRegisterServer() { return UpdateRegistryOrOutOfMemory(RegistryAction::Register, Scope::Machine); }

STDAPI DllUnregisterServer() { return UpdateRegistryOrOutOfMemory(RegistryAction::Unregister, Scope::Machine); }

// regsvr32 /n /i:user registers for the calling user, /u /n /i:user removes
// that; without "user" the machine's registration is made or removed.
STDAPI DllInstall(BOOL install, LPCWSTR commandLine) {
    Scope scope = Scope::Machine;
    if (commandLine != nullptr && *commandLine != L'\0') {
        if (_wcsicmp(commandLine, L"user") != 0) return E_INVALIDARG;
        scope = Scope::User;
    }
    return UpdateRegistryOrOutOfMemory(install ? RegistryAction::Register : RegistryAction::Unregister, scope);
}
