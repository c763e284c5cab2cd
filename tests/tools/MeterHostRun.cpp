/*
 * Turns the text that a meter run leaves behind into values a test can compare: the console
 * summary, the CSV rows and JSON. The summary and CSV parsers share the same line splitting and
 * level conversion, and both check that channels come in order from 1. JSON goes through a
 * recursive descent reader that moves one cursor over the text and fills a tree of JsonValue, in
 * which numbers stay text until a caller asks for a double.
 */
#include "MeterHostRun.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace {

// Converts a printed level, with "-inf" becoming negative infinity. Text that does not start with
// a number makes std::stod throw, so such a cell ends in an exception and not in a false return.
double Number(const std::string &text)
{
    if (text == "-inf")
        return -std::numeric_limits<double>::infinity();
    return std::stod(text);
}

std::vector<std::string> Split(const std::string &line, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::stringstream in(line);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // std::getline yields no piece after a final separator, so "a,b," would give two parts; the
    // added empty one makes three and keeps the cell count honest. An empty line gives no parts.
    if (!line.empty() && line.back() == separator)
        parts.emplace_back();
    return parts;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Drops the carriage return of a Windows line end, which would otherwise stick to the last
        // cell and break the header comparison.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

// Scans every line and keeps the last summary block, since each "summary:" line starts afresh.
// Without one, found is not set here and channel lines are ignored.
Summary ParseSummary(const std::string &out)
{
    Summary summary;
    for (const std::string &line : Lines(out)) {
        unsigned long long frames = 0;
        if (std::sscanf(line.c_str(), "summary: %llu frames", &frames) == 1) {
            summary = Summary();
            summary.found = true;
            summary.frames = frames;
            continue;
        }
        unsigned channel = 0;
        char mean[32], rms[32], peak[32];
        unsigned long long clipped = 0;
        // A channel line counts only if all five fields convert and its number is the next one
        // expected, so a repeated or skipped channel is not stored. The width 31 leaves room for
        // the terminator in the 32-byte buffers.
        if (summary.found &&
            std::sscanf(line.c_str(), "  ch %u: mean %31s dBFS, RMS %31s dBFS, peak %31s dBFS, %llu clipped", &channel,
                        mean, rms, peak, &clipped) == 5 &&
            channel == summary.channels.size() + 1)
            summary.channels.push_back({Number(mean), Number(rms), Number(peak), clipped});
    }
    return summary;
}

// Demands the exact header for the given channel count, then two times and four figures per
// channel, so ten cells for two channels. On a bad header rows is left untouched; on a bad row it
// holds the rows before it. A blank line counts as a bad row.
bool ParseCsv(const std::string &text, size_t channels, std::vector<CsvRow> &rows, std::string &problem)
{
    const std::vector<std::string> lines = Lines(text);
    std::string header = "start,end";
    for (size_t ch = 1; ch <= channels; ++ch) {
        const std::string c = ",ch" + std::to_string(ch);
        header += c + "_mean_dbfs" + c + "_rms_dbfs" + c + "_peak_dbfs" + c + "_clipped";
    }
    if (lines.empty() || lines[0] != header) {
        problem = "header: " + (lines.empty() ? std::string("(none)") : lines[0]);
        return false;
    }
    rows.clear();
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = Split(lines[i], ',');
        if (cells.size() != 2 + 4 * channels) {
            problem = "row: " + lines[i];
            return false;
        }
        CsvRow row;
        row.start = std::stod(cells[0]);
        row.end = std::stod(cells[1]);
        // Channel index 1 reads cells 6 to 9, just after the two times and the four cells of index
        // 0.
        for (size_t ch = 0; ch < channels; ++ch)
            row.channels.push_back({Number(cells[2 + 4 * ch]), Number(cells[3 + 4 * ch]), Number(cells[4 + 4 * ch]),
                                    std::stoull(cells[5 + 4 * ch])});
        rows.push_back(row);
    }
    return true;
}

// Binary mode keeps line ends as stored. A file that cannot be opened reads as an empty string.
std::string ReadWholeFile(const wchar_t *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {

// Holds a reference, so the text must outlive the reader. A failed parse does not rewind the
// cursor; the first false is passed up and ends the whole parse.
class JsonReader
{
public:
    explicit JsonReader(const std::string &text) : m_text(text) {}

    bool Document(JsonValue &value)
    {
        // Only whitespace may follow the top value; "1 2" is refused.
        return Value(value, 0) && (Space(), m_at == m_text.size());
    }

private:
    // Bounds the recursion and so the stack use: the top value has depth 0, and one nested at
    // depth 65 is refused.
    static constexpr int kMaxDepth = 64;

    void Space()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' ||
                                        m_text[m_at] == '\r'))
            ++m_at;
    }

    bool Take(char c)
    {
        Space();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // Skips no whitespace, because the second half of a surrogate pair must follow directly. On a
    // mismatch the cursor stays put, so the next word can be tried.
    bool Word(const char *word)
    {
        const std::string w(word);
        if (m_text.compare(m_at, w.size(), w) != 0)
            return false;
        m_at += w.size();
        return true;
    }

    bool Digits()
    {
        const size_t begin = m_at;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
            ++m_at;
        return m_at > begin;
    }

    bool NumberText(std::string &out)
    {
        const size_t begin = m_at;
        if (m_at < m_text.size() && m_text[m_at] == '-')
            ++m_at;
        // A leading zero stands alone: "012" stops after "0", and the caller then fails on the
        // "12" left over.
        if (m_at < m_text.size() && m_text[m_at] == '0')
            ++m_at;
        else if (!Digits())
            return false;
        // The comma operator steps past the point before digits are required, so "1." fails.
        if (m_at < m_text.size() && m_text[m_at] == '.' && (++m_at, !Digits()))
            return false;
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-'))
                ++m_at;
            if (!Digits())
                return false;
        }
        out = m_text.substr(begin, m_at - begin);
        return true;
    }

    // Encodes one code point in one to four bytes; 0x20AC becomes E2 82 AC.
    static void Utf8(unsigned code, std::string &out)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | code >> 6);
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | code >> 12);
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | code >> 18);
            out += char(0x80 | (code >> 12 & 0x3F));
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    bool Hex4(unsigned &code)
    {
        if (m_at + 4 > m_text.size())
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= unsigned(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    bool StringText(std::string &out)
    {
        if (!Take('"'))
            return false;
        out.clear();
        while (m_at < m_text.size()) {
            // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and mistaken for control
            // characters below.
            const unsigned char c = static_cast<unsigned char>(m_text[m_at++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (m_at >= m_text.size())
                return false;
            const char e = m_text[m_at++];
            const char *plain = "\"\\/bfnrt", *meant = "\"\\/\b\f\n\r\t";
            // The two strings pair up by index: 'n' is at 5 in both. The test of e matters because
            // strchr also finds the terminating zero.
            if (const char *at = e ? std::strchr(plain, e) : nullptr) {
                out += meant[at - plain];
                continue;
            }
            unsigned code = 0;
            if (e != 'u' || !Hex4(code))
                return false;
            // A high surrogate needs a low one right after it: D83D and DE00 give 0x10000 + 0xF400
            // + 0x200 = 0x1F600. A low one on its own is refused.
            if (code >= 0xD800 && code <= 0xDBFF) {
                unsigned low = 0;
                if (!Word("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                return false;
            }
            Utf8(code, out);
        }
        return false;
    }

    // Picks the kind of value from its first character and recurses for members and items, one
    // level deeper each time.
    bool Value(JsonValue &value, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        Space();
        if (m_at >= m_text.size())
            return false;
        value = JsonValue();
        const char c = m_text[m_at];
        if (c == '{') {
            ++m_at;
            value.type = JsonValue::Type::Object;
            // The empty object is settled before the loop, so after a comma another member must
            // follow and "{"a":1,}" fails.
            if (Take('}'))
                return true;
            do {
                std::string name;
                JsonValue member;
                if (!StringText(name) || !Take(':') || !Value(member, depth + 1))
                    return false;
                value.members.emplace_back(std::move(name), std::move(member));
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            ++m_at;
            value.type = JsonValue::Type::Array;
            if (Take(']'))
                return true;
            do {
                JsonValue item;
                if (!Value(item, depth + 1))
                    return false;
                value.items.push_back(std::move(item));
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            value.type = JsonValue::Type::String;
            return StringText(value.text);
        }
        if (Word("true")) {
            value.type = JsonValue::Type::Boolean;
            value.boolean = true;
            return true;
        }
        if (Word("false")) {
            value.type = JsonValue::Type::Boolean;
            return true;
        }
        if (Word("null"))
            return true;
        // Whatever matched nothing above must be a number; its spelling is kept and converted only
        // on request.
        value.type = JsonValue::Type::Number;
        return NumberText(value.text);
    }

    const std::string &m_text;
    size_t m_at = 0;
};

} // namespace

// The first match wins where a name is repeated, as the reader keeps duplicates in order. A
// missing name gives a shared empty value, so lookups can be chained without a check.
const JsonValue &JsonValue::operator[](const std::string &name) const
{
    static const JsonValue none;
    for (const auto &member : members)
        if (member.first == name)
            return member.second;
    return none;
}

double JsonValue::Number() const
{
    return std::stod(text);
}

// On false, value may hold the part read before the failure.
bool ParseJson(const std::string &text, JsonValue &value)
{
    return JsonReader(text).Document(value);
}
