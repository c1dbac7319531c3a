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

// The 16-bit properties are stored sign-extended and read as their low 16 bits.
std::int16_t Low16(std::int32_t value) { return static_cast<std::int16_t>(value); }

// The property accessors, each under the module lock.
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

std::int32_t EncodeService::FreeWorkspace() {
    Lock lock(ModuleLock);
    ReleaseRender(Module.Render);
    return 1;
}

std::int32_t EncodeService::Encode2File(std::u16string_view strImageFile) {
    Lock lock(ModuleLock);
    try {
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

std::int16_t EncodeService::get_Symbology() const { return Low16(Get(&Workspace::Symbology)); }
void EncodeService::put_Symbology(std::int16_t newVal) { Put(&Workspace::Symbology, newVal); }
std::int16_t EncodeService::get_WhiteSpaceWidth() const { return Low16(Get(&Workspace::WhiteSpaceWidth)); }
void EncodeService::put_WhiteSpaceWidth(std::int16_t newVal) { Put(&Workspace::WhiteSpaceWidth, newVal); }
std::int16_t EncodeService::get_BorderWidth() const { return Low16(Get(&Workspace::BorderWidth)); }
void EncodeService::put_BorderWidth(std::int16_t newVal) { Put(&Workspace::BorderWidth, newVal); }
std::int16_t EncodeService::get_OutputOptions() const { return Low16(Get(&Workspace::OutputOptions)); }
void EncodeService::put_OutputOptions(std::int16_t newVal) { Put(&Workspace::OutputOptions, newVal); }
std::int16_t EncodeService::get_RotateAngle() const { return Low16(Get(&Workspace::RotateAngle)); }
void EncodeService::put_RotateAngle(std::int16_t newVal) { Put(&Workspace::RotateAngle, newVal); }
std::int32_t EncodeService::get_TextAlign() const { return Get(&Workspace::TextAlign); }
void EncodeService::put_TextAlign(std::int32_t newVal) { Put(&Workspace::TextAlign, newVal); }
std::int16_t EncodeService::get_CharSize() const { return Low16(Get(&Workspace::CharSize)); }
void EncodeService::put_CharSize(std::int16_t newVal) { Put(&Workspace::CharSize, newVal); }
Colour EncodeService::get_ForeColor() const { return Get(&Workspace::ForeColor); }
void EncodeService::put_ForeColor(Colour newVal) { Put(&Workspace::ForeColor, newVal); }
Colour EncodeService::get_BackColor() const { return Get(&Workspace::BackColor); }
void EncodeService::put_BackColor(Colour newVal) { Put(&Workspace::BackColor, newVal); }

std::u16string EncodeService::get_CharSet() const { return ReadText(Module.CharSetText); }
void EncodeService::put_CharSet(std::u16string_view newVal) { WriteText(Module.CharSetText, newVal); }
std::u16string EncodeService::get_CodedText() const { return ReadText(Module.Workspace.CodedText); }
void EncodeService::put_CodedText(std::u16string_view newVal) { WriteText(Module.Workspace.CodedText, newVal); }
std::u16string EncodeService::get_Prefix() const { return ReadText(Module.PrefixText); }
void EncodeService::put_Prefix(std::u16string_view newVal) { WriteText(Module.PrefixText, newVal); }
std::u16string EncodeService::get_Surfix() const { return ReadText(Module.SurfixText); }
void EncodeService::put_Surfix(std::u16string_view newVal) { WriteText(Module.SurfixText, newVal); }

}  // namespace kestrova
