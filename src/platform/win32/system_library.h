#pragma once

#include <windows.h>

// A DLL of the system that is not one of its known DLLs (bcrypt, version, comctl32). Imported by
// the program's file, such a DLL is looked for in the program's folder first, so that a copy
// planted beside the program (the portable zip unpacked in Downloads) would run inside it. These
// are loaded from System32 alone, and their functions found by name.
namespace vantrel::platform {

class SystemLibrary {
public:
    // Loads `name` (e.g. L"bcrypt.dll") from System32. It stays loaded for the life of the
    // process, as an imported DLL does: the functions found in it are kept in statics.
    explicit SystemLibrary(const wchar_t* name)
        : module_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}

    // Points `function` at the library's function `name`, of the type that the system's header
    // declares for it; false, and null, when the library or the function is missing.
    template <typename Function>
    bool Find(Function*& function, const char* name) const {
        function = module_ == nullptr ? nullptr
                                      : reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(
                                            GetProcAddress(module_, name)));
        return function != nullptr;
    }

private:
    HMODULE module_;
};

}  // namespace vantrel::platform
