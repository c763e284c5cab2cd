#pragma once

#include <string>

// The full path of a file name; the name itself when the system cannot tell.
std::wstring AbsolutePath(const std::wstring &path);
// Under Wine, the Unix path of a full Windows path; empty elsewhere, or
// when it has none.
std::wstring UnixPath(const std::wstring &fullPath);
// A file's full path as its user knows it: under Wine its Unix path, unless
// it lies on one of the prefix's own drives (C:); else the path itself.
std::wstring ShownPath(const std::wstring &fullPath);
// A file's full path for a command in its user's shell (the sox and ffmpeg
// commands that the tools suggest): under Wine its Unix path; else the path
// itself.
std::wstring CommandPath(const std::wstring &fullPath);
