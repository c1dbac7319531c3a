// Saving an encoded picture so that the target appears whole or not at all,
// through the Win32 file functions. All operating-system calls of the image
// output in the Windows build live in this file.
#include "files/save.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

namespace kestrova {

namespace {

SaveResult Failure(std::string reason) { return {false, std::move(reason)}; }

// The system's own words for an error code, without the line break that
// FormatMessage ends them with.
SaveResult SystemFailure(DWORD error) {
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
    if (reason.empty()) reason = "system error " + std::to_string(error);
    return Failure(std::move(reason));
}

// What a name next to path starts with: its folder with the separator, the
// drive of a drive-relative name ("c:label.png"), or nothing.
std::string FolderPrefixOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) return path.substr(0, separator + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return {};
}

// Creates a new, not yet existing file next to the target. Returns its
// handle, or INVALID_HANDLE_VALUE.
HANDLE CreateTemporary(const std::string& prefix, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned long long tag = (GetTickCount64() + counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL) ^
                                       static_cast<unsigned long long>(GetCurrentProcessId());
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".kestrova-%012llx", tag & 0xFFFFFFFFFFFFULL);
        name = prefix + suffix;
        HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE file, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

SaveResult WriteReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // A read-only file is not replaced, as Windows refuses it, even where the
    // rename below would replace it (Wine's does).
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return SystemFailure(ERROR_ACCESS_DENIED);
    }
    std::string temporary;
    HANDLE file = CreateTemporary(FolderPrefixOf(path), temporary);
    if (file == INVALID_HANDLE_VALUE) return SystemFailure(GetLastError());
    DWORD error = ERROR_SUCCESS;
    if (!WriteAll(file, bytes)) error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
    if (error == ERROR_SUCCESS &&
        !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
    }
    if (error == ERROR_SUCCESS) return {true, {}};
    DeleteFileA(temporary.c_str());
    return SystemFailure(error);
}

}  // namespace

SaveResult SaveImage(const Bitmap& picture, const std::string& path, int format, std::uint32_t pixelsPerMetre) {
    if (picture.Empty()) return Failure("empty picture");
    if (path.empty()) return SystemFailure(ERROR_PATH_NOT_FOUND);
    std::vector<std::uint8_t> bytes;
    try {
        if (const char* failure = EncodeImage(picture, format, bytes, pixelsPerMetre)) return Failure(failure);
    } catch (const std::exception&) {
        return SystemFailure(ERROR_NOT_ENOUGH_MEMORY);
    }
    return SaveBytes(path, bytes);
}

SaveResult SaveBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (path.empty()) return SystemFailure(ERROR_PATH_NOT_FOUND);
    try {
        return WriteReplacing(path, bytes);
    } catch (const std::exception&) {
        return SystemFailure(ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace kestrova
