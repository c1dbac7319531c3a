/*
 * Puts the host's operations and properties on the shared Module: each method takes ModuleLock,
 * then calls the label functions or touches one field or buffer. Results come back as copies,
 * except the pointers in an EncodeReport, which lead into Module's slots. The mutex is not
 * recursive, so no method here may call another while it holds the lock.
 */
#include "service/encode_service.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include "render/renderer.h"
#include "service/module_state.h"
#include "symbologies/encode_symbol.h"

namespace kestrova {

namespace {

using Lock = std::lock_guard<std::mutex>;

// The property accessors, each under the module lock. A property read as
// 16 bits gives the low 16 bits of its field.
template <class T>
T Get(T Workspace::*field) {
    Lock lock(ModuleLock);
    return Module.Workspace.*field;
}

// A 16-bit value is stored sign-extended.
template <class T>
void Put(T Workspace::*field, std::type_identity_t<T> value) {
    Lock lock(ModuleLock);
    Module.Workspace.*field = value;
}

// N comes from the array itself and strnlen stops there, so a buffer filled without a terminator
// is still read within its bounds.
template <std::size_t N>
std::u16string ReadText(const char (&buffer)[N]) {
    Lock lock(ModuleLock);
    return FromAnsi(std::string_view(buffer, strnlen(buffer, N)));
}

template <std::size_t N>
void WriteText(char (&buffer)[N], std::u16string_view text) {
    Lock lock(ModuleLock);
    StoreAnsi(HostText(text), buffer, N);
}

}  // namespace

std::int32_t EncodeService::InitWorkspace() {
    Lock lock(ModuleLock);
    InitLabel(Module);
    return 1;
}

// Gives up only the renderer's slots; the properties keep their values.
std::int32_t EncodeService::FreeWorkspace() {
    Lock lock(ModuleLock);
    ReleaseRender(Module.Render);
    return 1;
}

std::int32_t EncodeService::Encode2File(std::u16string_view strImageFile) {
    Lock lock(ModuleLock);
    try {
        // A refused extension gives no output file: the label is still encoded, but nothing is
        // saved and the result is 0.
        const EncodeReport report =
            EncodeLabel(Module, ChooseOutputFile(FileNameFromHost(HostText(strImageFile))), SaveWhen::Drawn);
        return report.TextEncoded() && report.Save.Saved ? 1 : 0;
    } catch (...) {
        // Only memory can run out here; for the host that is a file not written.
        return 0;
    }
}

EncodeReport EncodeService::EncodeToFile(const std::optional<OutputFile>& output, SaveWhen when) {
    Lock lock(ModuleLock);
    return EncodeLabel(Module, output, when);
}

std::vector<std::string> EncodeService::ModuleRows() const {
    Lock lock(ModuleLock);
    return kestrova::ModuleRows(Module.Workspace);
}

Workspace EncodeService::WorkspaceCopy() const {
    Lock lock(ModuleLock);
    return Module.Workspace;
}

// Get reads the whole field and the cast then narrows it: 65537 read as 16 bits gives 1.
#define KESTROVA_NUMBER_ACCESSORS(id, Name, snake, Type)                                     \
    Type EncodeService::get_##Name() const { return static_cast<Type>(Get(&Workspace::Name)); } \
    void EncodeService::put_##Name(Type newVal) { Put(&Workspace::Name, newVal); }
// Buffer is pasted after "Module.", so the nested Workspace.CodedText works as well as
// CharSetText.
#define KESTROVA_TEXT_ACCESSORS(id, Name, snake, Buffer)                                       \
    std::u16string EncodeService::get_##Name() const { return ReadText(Module.Buffer); }      \
    void EncodeService::put_##Name(std::u16string_view newVal) { WriteText(Module.Buffer, newVal); }
KESTROVA_PROPERTIES(KESTROVA_NUMBER_ACCESSORS, KESTROVA_TEXT_ACCESSORS)
#undef KESTROVA_NUMBER_ACCESSORS
#undef KESTROVA_TEXT_ACCESSORS

}  // namespace kestrova
