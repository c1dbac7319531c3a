// A host that uses Kestrova.EncodeService the way that has made hosts hang:
// from a single-threaded apartment on a thread that then ends (its
// CoUninitialize unloads the library while the process goes on), from a
// multithreaded apartment on a thread still alive at exit (COM keeps the
// object on its host apartment), and from the main thread's multithreaded
// apartment, which main leaves initialised. Each encodes a file with the
// caches a caption and a PNG fill. The script runs it repeatedly under a
// deadline: a run that does not end is the fault.
//   exit_client.exe OUTPUT_FOLDER
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

#include "bindings/com/kestrova.h"

namespace {

bool Encode(const std::wstring& file, short symbology) {
    IEncodeService* service = nullptr;
    if (FAILED(CoCreateInstance(CLSID_EncodeService, nullptr, CLSCTX_INPROC_SERVER, IID_IEncodeService,
                                reinterpret_cast<void**>(&service)))) {
        return false;
    }
    LONG initialised = 0;
    LONG result = 0;
    BSTR text = SysAllocString(L"EXIT12345");
    BSTR path = SysAllocString(file.c_str());
    const bool done = SUCCEEDED(service->InitWorkspace(&initialised)) && SUCCEEDED(service->put_Symbology(symbology)) &&
                      SUCCEEDED(service->put_CharSize(10)) && SUCCEEDED(service->put_CodedText(text)) &&
                      SUCCEEDED(service->Encode2File(path, &result)) && result == 1;
    SysFreeString(path);
    SysFreeString(text);
    service->Release();
    return done;
}

bool EncodeInApartment(DWORD apartment, const std::wstring& file, short symbology, bool uninitialise) {
    if (FAILED(CoInitializeEx(nullptr, apartment))) return false;
    const bool done = Encode(file, symbology);
    if (uninitialise) CoUninitialize();
    return done;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: exit_client OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const std::wstring folder = argv[1];
    bool finishedThread = false;
    std::thread ended([&] { finishedThread = EncodeInApartment(COINIT_APARTMENTTHREADED, folder + L"\\sta.png", 60, true); });
    ended.join();
    bool keptThread = false;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A thread still alive, inside its apartment, when the process exits.
    std::thread kept([&] {
        keptThread = EncodeInApartment(COINIT_MULTITHREADED, folder + L"\\mta-thread.gif", 20, false);
        SetEvent(ready);
        Sleep(INFINITE);
    });
    kept.detach();
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    const bool mainThread = EncodeInApartment(COINIT_MULTITHREADED, folder + L"\\mta.bmp", 60, false);
    if (!finishedThread || !keptThread || !mainThread) {
        std::fputs("exit_client: an encoding failed\n", stderr);
        return 1;
    }
    std::puts("exit_client: encoded");
    std::fflush(stdout);
    return 0;
}
