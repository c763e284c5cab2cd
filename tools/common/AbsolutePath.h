#pragma once

#include <string>

// The full path of a file name; the name itself when the system cannot tell.
std::wstring AbsolutePath(const std::wstring &path);
