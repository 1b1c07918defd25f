// The Windows side of FolderHandle, shared by the folders and interrupts
// services.
#pragma once

#include <windows.h>

#include <cstddef>

// Longest folder path, in UTF-16 code units with its NUL.
constexpr size_t FOLDER_PATH_CHARS = 1024;

struct FolderHandle {
    HANDLE handle;  // INVALID_HANDLE_VALUE once closed
    wchar_t path[FOLDER_PATH_CHARS];
    size_t length;
};

// The path of name (UTF-8, one component) in folder into out
// (FOLDER_PATH_CHARS); false when the name is no single component or the
// path does not fit.
bool pathInFolder(const FolderHandle* folder, const char* name, wchar_t* out);
