// A program that imports version.dll, which is not one of the system's known DLLs: the import
// check must name it.
#include <windows.h>

int main() {
    DWORD handle = 0;
    return GetFileVersionInfoSizeW(L"version_importer.exe", &handle) == 0 ? 1 : 0;
}
