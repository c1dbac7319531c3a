// A COM client of Kestrova.DLL, run under Wine after regsvr32 has registered
// the library. The environment names the library (KESTROVA_DLL), a folder for
// the files it writes (KESTROVA_OUTPUT), and the pixel cases with the folder
// of the Linux build's pictures of them (KESTROVA_PIXEL_CASES,
// KESTROVA_REFERENCES).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bindings/com/kestrova.h"

namespace {

// Exercises a registered in-process COM library as its clients would: through its four exports,
// through CoCreateInstance, and through both the vtable and IDispatch of the object it serves.
// Dll() loads the library once for the process, and the registration and class factory tests call
// the exports it resolved. The service tests each get a new object from their fixture, whose
// helpers own the BSTRs and VARIANT calls. All tests share one registry and one module reference
// count, so a test that unregisters the library registers it again, and references must be
// released before the unload checks. The last tests compare written bitmaps pixel by pixel with
// reference files.
const wchar_t* const ClsidText = L"{830010E5-62CB-4A84-925B-CDA0ED2BCC13}";
const wchar_t* const LibidText = L"{225BBBB0-F64C-4022-9102-02C2A249432C}";

// An unset variable reads as empty text, because building a std::string from a null pointer is
// undefined.
std::string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Widens byte by byte without a code page, so only ASCII survives. Where char is signed, the byte
// 0xE9 would become 0xFFE9.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The library as this process loaded it, and its four exports.
struct Library {
    HMODULE Module = nullptr;
    // These pointer types must match the exports exactly, calling convention included, since
    // GetProcAddress gives an untyped address and the compiler cannot check them.
    HRESULT(STDAPICALLTYPE* GetClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* CanUnloadNow)() = nullptr;
    HRESULT(STDAPICALLTYPE* RegisterServer)() = nullptr;
    HRESULT(STDAPICALLTYPE* UnregisterServer)() = nullptr;
};

// The type to cast to is deduced from the field passed in, so a field's declaration alone decides
// how its export is called. A name the module does not export leaves the field null.
template <class Function>
void Export(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The static is filled on the first call and the module is never freed. That load keeps the code
// mapped for the whole run, even while DllCanUnloadNow answers S_OK.
const Library& Dll() {
    static const Library library = [] {
        Library loaded;
        loaded.Module = LoadLibraryA(EnvironmentText("KESTROVA_DLL").c_str());
        // After a failed load every field stays null. ComApartment reports that before any test
        // can call through one of them.
        if (loaded.Module != nullptr) {
            Export(loaded.Module, "DllGetClassObject", loaded.GetClassObject);
            Export(loaded.Module, "DllCanUnloadNow", loaded.CanUnloadNow);
            Export(loaded.Module, "DllRegisterServer", loaded.RegisterServer);
            Export(loaded.Module, "DllUnregisterServer", loaded.UnregisterServer);
        }
        return loaded;
    }();
    return library;
}

// Holds one reference and releases it at the end of the scope.
template <class Interface>
class Ref {
public:
    Ref() = default;
    ~Ref() { Reset(); }
    // A copy would release the same reference a second time.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    Interface* operator->() const { return pointer_; }
    Interface* Get() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // Releases what is held before handing out the slot, because a COM out parameter is
    // overwritten without a Release. This lets a test pass the same Ref to two calls in turn.
    Interface** Address() {
        Reset();
        return &pointer_;
    }
    void** Out() { return reinterpret_cast<void**>(Address()); }
    // Leaves the pointer null, so a test can let go early and the destructor then has nothing left
    // to release.
    void Reset() {
        if (pointer_ != nullptr) pointer_->Release();
        pointer_ = nullptr;
    }

private:
    Interface* pointer_ = nullptr;
};

class ComApartment : public ::testing::Environment {
public:
    void SetUp() override {
        // A single-threaded apartment suits the library's Apartment threading model, so objects
        // are created directly on this thread without a proxy. SUCCEEDED also accepts S_FALSE,
        // which means COM was already initialised here. A fatal failure in this method keeps gtest
        // from running the tests at all.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_NE(Dll().Module, nullptr) << "cannot load " << EnvironmentText("KESTROVA_DLL");
    }
    void TearDown() override { CoUninitialize(); }
};

// The variable exists for its initialiser, which registers the environment before main runs. gtest
// takes ownership of the object and deletes it.
const auto* const Apartment = ::testing::AddGlobalTestEnvironment(new ComApartment);

// Gives nothing when the key or value is missing, when the value is not a string, or when it does
// not fit the buffer.
std::optional<std::wstring> RegistryText(const std::wstring& key, const wchar_t* value) {
    wchar_t buffer[1024] = {};
    // The size counts bytes, not characters: 1024 wide characters are 2048 bytes.
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

// Any failure to open counts as absence, a refused access included.
bool KeyExists(const std::wstring& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

std::wstring ModulePath() {
    wchar_t path[MAX_PATH] = {};
    // A null module handle would name the running test program instead, so this relies on the load
    // having been checked in ComApartment.
    GetModuleFileNameW(Dll().Module, path, MAX_PATH);
    return path;
}

struct RegistryEntry {
    std::wstring Key;
    const wchar_t* Value;  // null for the default value
    std::wstring Expected;
};

// Built on each call because one row needs the path of the loaded module. The InprocServer32 row
// therefore also fails when the registry points to another copy of the library than the one named
// by the environment.
std::vector<RegistryEntry> RegistryTable() {
    const std::wstring clsidKey = std::wstring(L"CLSID\\") + ClsidText;
    return {
        {L"Kestrova.EncodeService.1", nullptr, L"EncodeService Class"},
        {L"Kestrova.EncodeService.1\\CLSID", nullptr, ClsidText},
        {L"Kestrova.EncodeService", nullptr, L"EncodeService Class"},
        {L"Kestrova.EncodeService\\CLSID", nullptr, ClsidText},
        {L"Kestrova.EncodeService\\CurVer", nullptr, L"Kestrova.EncodeService.1"},
        {clsidKey, nullptr, L"EncodeService Class"},
        {clsidKey + L"\\ProgID", nullptr, L"Kestrova.EncodeService.1"},
        {clsidKey + L"\\VersionIndependentProgID", nullptr, L"Kestrova.EncodeService"},
        {clsidKey + L"\\InprocServer32", nullptr, ModulePath()},
        {clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {clsidKey + L"\\TypeLib", nullptr, LibidText},
    };
}

// The type library as this build registers it: the other bitness's DLL
// registers the same library under its own system kind, side by side.
std::wstring OwnTypeLibKey() {
    // Below the library's identifier come version, locale and system kind. A 64-bit build has
    // 8-byte pointers and looks under win64, a 32-bit one under win32.
    return std::wstring(L"TypeLib\\") + LibidText + (sizeof(void*) == 8 ? L"\\1.0\\0\\win64" : L"\\1.0\\0\\win32");
}

void ExpectRegistered() {
    for (const RegistryEntry& entry : RegistryTable()) {
        const auto text = RegistryText(entry.Key, entry.Value);
        // ASSERT leaves only this helper, not the calling test. The test is still marked as
        // failed, but its later statements run.
        ASSERT_TRUE(text.has_value()) << "missing: " << std::string(entry.Key.begin(), entry.Key.end());
        // Compared without regard to case, since neither file paths nor the hex digits of a GUID
        // depend on it in Windows.
        EXPECT_EQ(lstrcmpiW(text->c_str(), entry.Expected.c_str()), 0)
            << std::string(entry.Key.begin(), entry.Key.end());
    }
    EXPECT_TRUE(KeyExists(std::wstring(L"CLSID\\") + ClsidText + L"\\Programmable"));
    EXPECT_TRUE(KeyExists(std::wstring(L"TypeLib\\") + LibidText + L"\\1.0"));
    EXPECT_TRUE(KeyExists(OwnTypeLibKey()));
}

TEST(Registration, RegsvrWroteTheKeys) { ExpectRegistered(); }

TEST(Registration, UnregisterRemovesTheKeysButNotClsid) {
    ASSERT_EQ(Dll().UnregisterServer(), S_OK);
    // Guards against a removal that starts one level too high and takes every class on the machine
    // with it.
    EXPECT_TRUE(KeyExists(L"CLSID"));
    for (const wchar_t* key : {L"Kestrova.EncodeService.1", L"Kestrova.EncodeService"}) {
        EXPECT_FALSE(KeyExists(key));
    }
    EXPECT_FALSE(KeyExists(std::wstring(L"CLSID\\") + ClsidText));
    // Only this build's system kind is checked, because the other bitness may still be registered
    // under the same type library.
    EXPECT_FALSE(KeyExists(OwnTypeLibKey()));

    // The tests that call CoCreateInstance find the class through the registry, so the keys have
    // to be back before this test ends.
    ASSERT_EQ(Dll().RegisterServer(), S_OK);
    ExpectRegistered();
}

// Unregistering what is not registered succeeds, as a second regsvr32 /u
// expects.
TEST(Registration, UnregisteringTwiceSucceeds) {
    // The first call only brings about the unregistered state; the second is the one under test.
    ASSERT_EQ(Dll().UnregisterServer(), S_OK);
    EXPECT_EQ(Dll().UnregisterServer(), S_OK);
    EXPECT_FALSE(KeyExists(std::wstring(L"CLSID\\") + ClsidText));
    EXPECT_FALSE(KeyExists(OwnTypeLibKey()));
    ASSERT_EQ(Dll().RegisterServer(), S_OK);
    ExpectRegistered();
}

TEST(Registration, RegisteringAgainRewritesTheClassKeyWhole) {
    // The stray key lies two levels below the class key, so it disappears only if registration
    // removes the old tree with all its subkeys before writing.
    const std::wstring stray = std::wstring(L"CLSID\\") + ClsidText + L"\\Programmable\\Stray";
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, stray.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    // Closed before registering, since Windows only marks a key for deletion while a handle to it
    // is open.
    RegCloseKey(created);
    ASSERT_EQ(Dll().RegisterServer(), S_OK);
    EXPECT_FALSE(KeyExists(stray));
    ExpectRegistered();
}

// The block name joins a language and a code page, so a string stored under any other block comes
// back empty. The queried pointer leads into info, and the return copies the text out of it.
std::wstring VersionText(const std::vector<char>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || value == nullptr) return {};
    return static_cast<const wchar_t*>(value);
}

TEST(Module, VersionResourceNamesTheModule) {
    const std::wstring path = ModulePath();
    // The size is 0 when the file has no version resource, which leaves the vector empty for the
    // next check to catch.
    std::vector<char> info(GetFileVersionInfoSizeW(path.c_str(), nullptr));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(VersionText(info, L"FileDescription"), L"Kestrova Module");
    EXPECT_EQ(VersionText(info, L"FileVersion"), L"1.0.0.1");
}

TEST(ClassFactory, OtherClassesAreNotServed) {
    Ref<IClassFactory> factory;
    // An interface identifier serves as a class identifier that the library does not know. The
    // pointer must stay null, or Ref would release something it was never given.
    EXPECT_EQ(Dll().GetClassObject(IID_IEncodeService, IID_IClassFactory, factory.Out()), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(factory);
}

TEST(ClassFactory, CreateInstanceChecksItsArguments) {
    Ref<IClassFactory> factory;
    ASSERT_EQ(Dll().GetClassObject(CLSID_EncodeService, IID_IClassFactory, factory.Out()), S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IEncodeService, nullptr), E_POINTER);

    // Starting from a value that is not null shows that the null seen afterwards was written by
    // the failing call.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    // An outer object that asks for anything but IUnknown.
    Ref<IUnknown> outer;
    // Any live object will do as the outer one, because the call is refused for the interface it
    // asks for. COM lets an aggregating caller ask only for IUnknown, the one interface through
    // which it controls the inner object.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, outer.Out()), S_OK);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IEncodeService, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
}

TEST(ClassFactory, CanUnloadOnlyWhenNothingHoldsTheModule) {
    // The count has to start at zero, so a reference leaked by an earlier test shows up here
    // rather than in the checks below.
    ASSERT_EQ(Dll().CanUnloadNow(), S_OK);
    {
        Ref<IEncodeService> object;
        ASSERT_EQ(CoCreateInstance(CLSID_EncodeService, nullptr, CLSCTX_INPROC_SERVER, IID_IEncodeService,
                                   object.Out()),
                  S_OK);
        EXPECT_EQ(Dll().CanUnloadNow(), S_FALSE) << "an object lives";
    }
    EXPECT_EQ(Dll().CanUnloadNow(), S_OK);
    {
        Ref<IClassFactory> factory;
        ASSERT_EQ(Dll().GetClassObject(CLSID_EncodeService, IID_IClassFactory, factory.Out()), S_OK);
        EXPECT_EQ(Dll().CanUnloadNow(), S_FALSE) << "an outside holder keeps the factory";
        ASSERT_EQ(factory->LockServer(TRUE), S_OK);
        // With the factory released, the lock alone holds the module. The lock belongs to the
        // module and not to one factory pointer, which is why a newly fetched factory can undo it
        // below.
        factory.Reset();
        EXPECT_EQ(Dll().CanUnloadNow(), S_FALSE) << "LockServer(TRUE)";
        ASSERT_EQ(Dll().GetClassObject(CLSID_EncodeService, IID_IClassFactory, factory.Out()), S_OK);
        ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    }
    EXPECT_EQ(Dll().CanUnloadNow(), S_OK);
}

// An outer object that aggregates an EncodeService and counts its own references.
class Outer final : public IUnknown {
public:
    // Answers IUnknown itself and passes every other interface to the inner object, so inner must
    // be filled before anything but IUnknown is asked for. This gives the pair a single COM
    // identity.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner.Get()->QueryInterface(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    // Does not delete at zero, as the object lives on the test's stack.
    STDMETHODIMP_(ULONG) Release() override { return --references; }

    // The one reference stands for the test's own hold, so each interface pointer obtained from
    // the aggregate counts on top of it.
    ULONG references = 1;
    Ref<IUnknown> inner;
};

TEST(ClassFactory, AggregatedObjectDelegatesToItsOuterObject) {
    Outer outer;
    ASSERT_EQ(CoCreateInstance(CLSID_EncodeService, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, outer.inner.Out()),
              S_OK);
    // A plain pointer, because the moment of its release matters: the outer count has to fall back
    // to 1 before the inner object goes.
    IEncodeService* service = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(IID_IEncodeService, reinterpret_cast<void**>(&service)), S_OK);
    EXPECT_EQ(outer.references, 2u) << "the reference goes to the outer object";

    Ref<IUnknown> identity;
    ASSERT_EQ(service->QueryInterface(IID_IUnknown, identity.Out()), S_OK);
    // COM requires every interface of an object to give the same IUnknown pointer. For an
    // aggregate that is the outer object's, so the inner interface must delegate the query.
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
    identity.Reset();

    LONG result = 0;
    EXPECT_EQ(service->InitWorkspace(&result), S_OK);
    EXPECT_EQ(result, 1);
    // This Release goes to the outer object and takes its count from 2 to 1. The inner object is
    // destroyed only by the Reset below; in the opposite order service would point to a dead
    // object.
    service->Release();
    EXPECT_EQ(outer.references, 1u);
    outer.inner.Reset();
    EXPECT_EQ(Dll().CanUnloadNow(), S_OK);
}

class EncodeServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own object, so property values set by one test cannot reach another.
        ASSERT_EQ(CoCreateInstance(CLSID_EncodeService, nullptr, CLSCTX_INPROC_SERVER, IID_IEncodeService,
                                   service.Out()),
                  S_OK);
        LONG result = 0;
        ASSERT_EQ(service->InitWorkspace(&result), S_OK);
    }

    HRESULT Put(DISPID id, VARIANT value) {
        // Invoke expects the new value of a property as a named argument with this reserved
        // identifier, hence one argument and one name in the structure below.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS arguments{&value, &named, 1, 1};
        return service->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &arguments, nullptr, nullptr,
                               nullptr);
    }

    // The caller owns what comes back and must clear it if it holds a string. Initialising first
    // leaves an empty VARIANT even when Invoke fails.
    HRESULT Get(DISPID id, VARIANT& value) {
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VariantInit(&value);
        return service->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                               nullptr);
    }

    // The HRESULT is expected to be S_OK whether or not a picture is written. The outcome is in
    // the result: 1 for a written file, 0 for a refused one, and -1 if the call never set it.
    LONG Encode(const std::wstring& name) {
        BSTR text = SysAllocString(name.c_str());
        LONG result = -1;
        EXPECT_EQ(service->Encode2File(text, &result), S_OK);
        SysFreeString(text);
        return result;
    }

    // Takes the setter as a member pointer so that one helper serves all text properties. The BSTR
    // is freed right after the call, so a test that reads the text back also shows that the
    // service kept a copy of its own.
    void PutText(HRESULT (STDMETHODCALLTYPE IEncodeService::*put)(BSTR), const wchar_t* text) {
        BSTR value = SysAllocString(text);
        EXPECT_EQ((service.Get()->*put)(value), S_OK);
        SysFreeString(value);
    }

    std::wstring GetText(HRESULT (STDMETHODCALLTYPE IEncodeService::*get)(BSTR*)) {
        BSTR value = nullptr;
        EXPECT_EQ((service.Get()->*get)(&value), S_OK);
        // A null BSTR stands for the empty string by COM convention, and SysFreeString accepts it
        // too.
        std::wstring text(value != nullptr ? value : L"");
        SysFreeString(value);
        return text;
    }

    static std::wstring OutputFile(const std::string& name) { return Wide(EnvironmentText("KESTROVA_OUTPUT") + "\\" + name); }

    // Released when the fixture is destroyed after each test, and so before ComApartment
    // uninitialises COM.
    Ref<IEncodeService> service;
};

TEST_F(EncodeServiceTest, AnswersForItsInterfaces) {
    for (const IID* iid : {&IID_IUnknown, &IID_IEncodeService, &IID_IDispatch, &IID_ISupportErrorInfo}) {
        Ref<IUnknown> answer;
        EXPECT_EQ(service->QueryInterface(*iid, answer.Out()), S_OK);
    }
    Ref<IUnknown> none;
    // The library does implement this interface, but on its class factory, not on the object.
    EXPECT_EQ(service->QueryInterface(IID_IClassFactory, none.Out()), E_NOINTERFACE);
}

TEST_F(EncodeServiceTest, SupportsErrorInfoOnlyForItsInterface) {
    Ref<ISupportErrorInfo> errors;
    ASSERT_EQ(service->QueryInterface(IID_ISupportErrorInfo, errors.Out()), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IEncodeService), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(EncodeServiceTest, GivesItsTypeInformation) {
    UINT count = 0;
    EXPECT_EQ(service->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(service->GetTypeInfo(0, LOCALE_USER_DEFAULT, nullptr), E_POINTER);
    Ref<ITypeInfo> info;
    // An index other than 0 is accepted and still yields the interface's description.
    ASSERT_EQ(service->GetTypeInfo(7, LOCALE_USER_DEFAULT, info.Address()), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"IEncodeService");
    SysFreeString(name);
}

// Early-bound VB and VBA hosts type the colours by stdole's OLE_COLOR alias,
// so each accessor's colour must refer to that alias, not to a plain number.
TEST_F(EncodeServiceTest, TypesTheColoursAsOleColor) {
    Ref<ITypeInfo> info;
    ASSERT_EQ(service->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Address()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    // Copied out because the attributes must not be read after they are released.
    const UINT functions = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    int colourAccessors = 0;
    for (UINT index = 0; index < functions; ++index) {
        FUNCDESC* function = nullptr;
        ASSERT_EQ(info->GetFuncDesc(index, &function), S_OK);
        // Members 15 and 16 are the two colour properties. Each appears once as a getter and once
        // as a setter.
        if (function->memid == 15 || function->memid == 16) {
            // Seen through IDispatch, a getter returns the colour; through
            // the vtable, it fills its [out, retval] pointer.
            const TYPEDESC* type = nullptr;
            if (function->cParams == 0) {
                type = &function->elemdescFunc.tdesc;
            } else {
                ASSERT_EQ(function->cParams, 1);
                type = &function->lprgelemdescParam[0].tdesc;
                if (function->invkind == INVOKE_PROPERTYGET) {
                    ASSERT_EQ(type->vt, VT_PTR);
                    // A vtable getter's parameter is a pointer to the colour, so one level is
                    // removed to reach the type that a setter names directly.
                    type = type->lptdesc;
                }
            }
            // The reference handle read below is valid only for a user-defined type; for others
            // the same union holds something else.
            ASSERT_EQ(type->vt, VT_USERDEFINED) << "member " << function->memid;
            Ref<ITypeInfo> alias;
            ASSERT_EQ(info->GetRefTypeInfo(type->hreftype, alias.Address()), S_OK);
            BSTR name = nullptr;
            ASSERT_EQ(alias->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
            EXPECT_STREQ(name, L"OLE_COLOR");
            SysFreeString(name);
            TYPEATTR* aliasAttributes = nullptr;
            ASSERT_EQ(alias->GetTypeAttr(&aliasAttributes), S_OK);
            EXPECT_EQ(aliasAttributes->typekind, TKIND_ALIAS);
            EXPECT_EQ(aliasAttributes->tdescAlias.vt, VT_UI4);
            alias->ReleaseTypeAttr(aliasAttributes);
            ++colourAccessors;
        }
        // Released last, because type points into this description.
        info->ReleaseFuncDesc(function);
    }
    // Two properties with a getter and a setter each make 4. The count also fails the test if the
    // loop matched no member at all.
    EXPECT_EQ(colourAccessors, 4);
}

struct NameCase {
    const wchar_t* Name;
    DISPID Id;
};

// The differently cased spellings must find the same members, since script languages such as
// VBScript ignore case in names.
TEST_F(EncodeServiceTest, FindsDispatchIdentifiersByName) {
    const NameCase cases[] = {
        {L"Encode2File", 3}, {L"encode2file", 3}, {L"InitWorkspace", 1}, {L"Symbology", 4},
        {L"TextAlign", 9},   {L"Surfix", 14},     {L"BACKCOLOR", 16},
    };
    for (const NameCase& entry : cases) {
        LPOLESTR name = const_cast<LPOLESTR>(entry.Name);
        DISPID id = 0;
        EXPECT_EQ(service->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        EXPECT_EQ(id, entry.Id);
    }
    LPOLESTR unknown = const_cast<LPOLESTR>(L"Encode3File");
    DISPID id = 0;
    EXPECT_EQ(service->GetIDsOfNames(IID_NULL, &unknown, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
}

struct DispatchCase {
    DISPID Id;
    VARTYPE Type;
    LONG Value;
};

TEST_F(EncodeServiceTest, NumbersRoundTripThroughInvoke) {
    const DispatchCase cases[] = {
        {4, VT_I2, 20},   {4, VT_I2, -1},       {5, VT_I2, 7},          {6, VT_I2, 3},
        {7, VT_I2, 4},    {8, VT_I2, -90},      {9, VT_I4, 0x12345678}, {10, VT_I2, 20},
        {15, VT_UI4, 0x00123456}, {16, VT_UI4, 0x00FEDCBA},
    };
    for (const DispatchCase& entry : cases) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;  // as a script passes every number
        value.lVal = entry.Value;
        EXPECT_EQ(Put(entry.Id, value), S_OK) << entry.Id;
        VARIANT back;
        ASSERT_EQ(Get(entry.Id, back), S_OK) << entry.Id;
        // Brings every numeric type to one for comparison. The colours used here stay below
        // 0x80000000, so they fit a signed LONG.
        ASSERT_EQ(VariantChangeType(&back, &back, 0, VT_I4), S_OK);
        EXPECT_EQ(back.lVal, entry.Value) << entry.Id;
    }
}

TEST_F(EncodeServiceTest, TextsRoundTripThroughInvoke) {
    for (DISPID id : {11, 12, 13, 14}) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(L"No. 42");
        EXPECT_EQ(Put(id, value), S_OK);
        // Frees the text that was sent before reading it back, so the answer cannot come from the
        // caller's own string.
        VariantClear(&value);
        VARIANT back;
        ASSERT_EQ(Get(id, back), S_OK);
        ASSERT_EQ(back.vt, VT_BSTR);
        EXPECT_STREQ(back.bstrVal, L"No. 42");
        VariantClear(&back);
    }
}

TEST_F(EncodeServiceTest, PropertiesRoundTripThroughTheVirtualFunctions) {
    short number = 0;
    EXPECT_EQ(service->put_WhiteSpaceWidth(-5), S_OK);
    EXPECT_EQ(service->get_WhiteSpaceWidth(&number), S_OK);
    EXPECT_EQ(number, -5);
    LONG align = 0;
    // Needs more than 16 bits, so a property cut to a short would come back as 9.
    EXPECT_EQ(service->put_TextAlign(0x7FFF0009), S_OK);
    EXPECT_EQ(service->get_TextAlign(&align), S_OK);
    EXPECT_EQ(align, 0x7FFF0009);
    OLE_COLOR colour = 0;
    EXPECT_EQ(service->put_ForeColor(0x00336699), S_OK);
    EXPECT_EQ(service->get_ForeColor(&colour), S_OK);
    EXPECT_EQ(colour, 0x00336699u);

    PutText(&IEncodeService::put_Prefix, L"caf\u00e9 ");
    EXPECT_EQ(GetText(&IEncodeService::get_Prefix), L"caf\u00e9 ");
    // A character the code page lacks becomes its default character.
    PutText(&IEncodeService::put_CodedText, L"A\u0100B");
    EXPECT_EQ(GetText(&IEncodeService::get_CodedText), L"A?B");
    // Cut to the buffer: 31 characters and the terminator.
    PutText(&IEncodeService::put_Surfix, std::wstring(40, L'x').c_str());
    EXPECT_EQ(GetText(&IEncodeService::get_Surfix), std::wstring(31, L'x'));
    // A null BSTR is a valid empty string, so the setter must accept it and the getter then reads
    // as empty.
    EXPECT_EQ(service->put_CharSet(nullptr), S_OK);
    EXPECT_EQ(GetText(&IEncodeService::get_CharSet), L"");
}

TEST_F(EncodeServiceTest, AliasIsRewrittenByTheEncoding) {
    // The setter keeps -1 as it is given; only the encoding puts the symbology it used, 20, in its
    // place.
    ASSERT_EQ(service->put_Symbology(-1), S_OK);
    PutText(&IEncodeService::put_CodedText, L"ABC");
    EXPECT_EQ(Encode(OutputFile("alias.bmp")), 1);
    short symbology = 0;
    EXPECT_EQ(service->get_Symbology(&symbology), S_OK);
    EXPECT_EQ(symbology, 20);
}

// Binary mode keeps line-end bytes unchanged. A file that cannot be opened gives empty text, which
// the pixel test uses to recognise a missing reference.
std::string ReadFile(const std::wstring& name) {
    std::ifstream in(name.c_str(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST_F(EncodeServiceTest, ExtensionChoosesTheFormat) {
    const struct {
        const char* Name;
        std::string Signature;
    } cases[] = {
        {"label.bmp", "BM"},
        {"label.GIF", "GIF89a"},
        {"label.Png", "\x89PNG"},
    };
    for (const auto& entry : cases) {
        PutText(&IEncodeService::put_CodedText, L"ABC");
        ASSERT_EQ(service->put_Symbology(20), S_OK);
        const std::wstring name = OutputFile(entry.Name);
        // Removes the file of an earlier run, so the signature read below comes from this
        // encoding.
        DeleteFileW(name.c_str());
        EXPECT_EQ(Encode(name), 1) << entry.Name;
        EXPECT_EQ(ReadFile(name).substr(0, entry.Signature.size()), entry.Signature) << entry.Name;
    }
    const std::wstring unwritten = OutputFile("label.jpg");
    EXPECT_EQ(Encode(unwritten), 0);
    // The refused extension must leave no file behind, not even an empty one.
    EXPECT_EQ(GetFileAttributesW(unwritten.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A read-only file is left as it is, as Windows itself refuses to replace it.
TEST_F(EncodeServiceTest, AReadOnlyFileIsNotReplaced) {
    const std::wstring name = OutputFile("read-only.png");
    // An interrupted run may have left the file read-only, and DeleteFileW refuses such a file
    // until the attribute is cleared.
    SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(name.c_str());
    // The read-only attribute applies to later opens, so this handle can still write. CREATE_NEW
    // fails if the old file is still there.
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "old", 3, &written, nullptr));
    // Closed before encoding, because the handle shares nothing: left open, it would itself block
    // the write and hide whether the attribute does.
    CloseHandle(file);
    PutText(&IEncodeService::put_CodedText, L"ABC");
    ASSERT_EQ(service->put_Symbology(20), S_OK);
    EXPECT_EQ(Encode(name), 0);
    EXPECT_EQ(ReadFile(name), "old");
    SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(name.c_str());
}

// One line of the pixel cases: settings both builds draw.
struct PixelCase {
    // The line's number in the case file, counted from 1. It names both the reference picture and
    // the output, as in case-12.bmp.
    int Line = 0;
    short Symbology = 0;
    short RotateAngle = 0;
    short BorderWidth = 0;
    short OutputOptions = 0;
    std::string Text;
};

// Runs while gtest registers the parameterised tests, before ComApartment has loaded the library,
// so it must not use Dll(). A file that cannot be opened gives no cases.
std::vector<PixelCase> ReadPixelCases() {
    std::vector<PixelCase> cases;
    std::ifstream in(EnvironmentText("KESTROVA_PIXEL_CASES"));
    std::string line;
    // Blank and comment lines are counted too, so inserting one shifts the numbers of all cases
    // after it, and the reference pictures must be numbered to match.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        PixelCase entry;
        entry.Line = number;
        std::string field;
        std::getline(fields, field, '\t');
        // The four settings must be numbers: std::stoi throws on an empty or non-numeric field.
        entry.Symbology = static_cast<short>(std::stoi(field));
        std::getline(fields, field, '\t');
        entry.RotateAngle = static_cast<short>(std::stoi(field));
        std::getline(fields, field, '\t');
        entry.BorderWidth = static_cast<short>(std::stoi(field));
        std::getline(fields, field, '\t');
        entry.OutputOptions = static_cast<short>(std::stoi(field));
        // Takes the rest of the line, so the text may itself contain tabs.
        std::getline(fields, entry.Text);
        cases.push_back(entry);
    }
    return cases;
}

// The pixels of a 24-bit BMP file as 0x00RRGGBB, top row first.
struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
};

std::optional<Picture> ReadBmp(const std::string& bytes) {
    // Reads four bytes with the lowest first, so 36 00 00 00 in hex gives 54. The step through
    // unsigned char stops bytes from 0x80 up from being sign-extended into the higher ones.
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    // The size test comes first because it keeps the later reads inside the data; 54 bytes are the
    // 14-byte file header and the 40-byte info header. The bit depth at offset 28 has only 16
    // bits, hence the mask.
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || (u32(28) & 0xFFFF) != 24) return std::nullopt;
    Picture picture;
    picture.Width = static_cast<int>(u32(18));
    picture.Height = static_cast<int>(u32(22));
    const std::size_t offset = u32(10);
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, and (15 + 3) / 4 *
    // 4 gives 16.
    const std::size_t rowSize = (static_cast<std::size_t>(picture.Width) * 3 + 3) / 4 * 4;
    // A negative height marks a BMP stored top row first, which this reader does not accept. The
    // size test ensures that every row read below lies within the data.
    if (picture.Width <= 0 || picture.Height <= 0 || bytes.size() < offset + rowSize * picture.Height) return std::nullopt;
    for (int y = 0; y < picture.Height; ++y) {
        // The file stores the bottom row first, so y = 0 reads the last stored row.
        const std::size_t row = offset + rowSize * static_cast<std::size_t>(picture.Height - 1 - y);
        for (int x = 0; x < picture.Width; ++x) {
            const std::size_t at = row + 3 * static_cast<std::size_t>(x);
            // Each pixel is stored as blue, green, red, so the first byte goes lowest and red ends
            // up in bits 16 to 23.
            picture.Pixels.push_back(static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16);
        }
    }
    return picture;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PixelEquality : public EncodeServiceTest, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PixelEquality, SameModulePixelsAsTheLinuxBuild) {
    const PixelCase& entry = GetParam();
    const std::string file = "case-" + std::to_string(entry.Line) + ".bmp";
    const std::string reference = ReadFile(Wide(EnvironmentText("KESTROVA_REFERENCES") + "\\" + file));
    // Without a reference there is nothing to compare, so the case is skipped rather than failed.
    if (reference.empty()) GTEST_SKIP() << "the Linux build does not encode line " << entry.Line;

    ASSERT_EQ(service->put_Symbology(entry.Symbology), S_OK);
    ASSERT_EQ(service->put_RotateAngle(entry.RotateAngle), S_OK);
    ASSERT_EQ(service->put_BorderWidth(entry.BorderWidth), S_OK);
    ASSERT_EQ(service->put_OutputOptions(entry.OutputOptions), S_OK);
    PutText(&IEncodeService::put_CodedText, Wide(entry.Text).c_str());
    const std::wstring name = OutputFile(file);
    EXPECT_EQ(Encode(name), 1);

    const auto expected = ReadBmp(reference);
    const auto actual = ReadBmp(ReadFile(name));
    ASSERT_TRUE(expected.has_value());
    ASSERT_TRUE(actual.has_value());
    // Equal sizes have to be certain before the loop, which uses one index for both pixel lists.
    ASSERT_EQ(actual->Width, expected->Width);
    ASSERT_EQ(actual->Height, expected->Height);
    for (std::size_t i = 0; i < expected->Pixels.size(); ++i) {
        // Stops at the first difference, as one shifted bar would otherwise report thousands. The
        // index runs row by row: at a width of 200, index 1005 is x 5, y 5.
        ASSERT_EQ(actual->Pixels[i], expected->Pixels[i])
            << "first difference at x " << i % expected->Width << ", y " << i / expected->Width;
    }
}

INSTANTIATE_TEST_SUITE_P(Symbologies, PixelEquality, ::testing::ValuesIn(ReadPixelCases()),
                         [](const ::testing::TestParamInfo<PixelCase>& info) {
                             // gtest needs unique names made of letters, digits and underscores.
                             // The line number makes them unique, and the symbology must not be
                             // negative, as a minus sign is not allowed.
                             return "Line" + std::to_string(info.param.Line) + "Symbology" +
                                    std::to_string(info.param.Symbology);
                         });

}  // namespace
