#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds one JSON text, indented by two spaces, in UTF-8. Keys and strings
// are escaped as JSON requires; numbers come as the text the program prints
// elsewhere, so that they read exactly as the summary's and the CSV's.
// JSON has no infinity and no NaN: a number text outside JSON's grammar
// ("-inf", "nan") is written as null.
class CJsonWriter
{
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The name of the next member of the object being written.
    void Key(const std::wstring &name);
    void String(const std::wstring &value);
    void Number(const std::wstring &text);
    void Integer(uint64_t value);
    void Boolean(bool value);
    void Null();

    // The text so far, with a line break after the outermost value.
    std::string Text() const;

    static bool IsJsonNumber(const std::wstring &text);
    static std::string Quoted(const std::wstring &text);

private:
    void BeginValue();
    void Open(char bracket);
    void Close(char bracket);

    std::string m_text;
    // One entry per open object or array: whether it has a member yet.
    std::vector<bool> m_filled;
    bool m_afterKey = false;
};
