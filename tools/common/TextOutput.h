#pragma once

#include <windows.h>

#include <string>

std::string ToUtf8(const std::wstring &text);
// The system's own description of an error code, without the line break.
std::wstring ErrorText(HRESULT hr);
// Write a line to standard error or standard output, on a console as wide
// text, else as UTF-8.
void PrintError(const std::wstring &text);
void PrintOutput(const std::wstring &text);
