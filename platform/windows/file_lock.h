// The lock every open of the file layer takes on Windows: no sharing at all.
#pragma once

#include <windows.h>

// While this program holds the file nobody else may open it.
inline HANDLE open_locked(const char* path, DWORD access, DWORD disposition)
{
    return CreateFileA(path, access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}
