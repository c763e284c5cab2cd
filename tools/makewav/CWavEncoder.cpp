/*
 * Produces the bytes of a PCM WAV file in memory, the header as a new vector and the samples
 * appended to the caller's. The header comes first in the file, so the caller must know the data
 * size before making any samples. The caller also adds the pad byte after odd-sized data.
 */
#include "makewav/CWavEncoder.h"

#include <algorithm>

namespace {

// Low byte first: 0x1234 in two bytes becomes 34 12. A negative sample arrives as its two's
// complement, so -2 in two bytes becomes FE FF.
void PutLittleEndian(std::vector<uint8_t> &out, uint64_t value, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The parameter type fits only four-letter literals, whose terminating null is left out.
void PutTag(std::vector<uint8_t> &out, const char (&tag)[5])
{
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

CWavEncoder::CWavEncoder(WavFormat format) : m_format(format) {}

uint16_t CWavEncoder::BlockAlign() const
{
    return static_cast<uint16_t>(m_format.channels * (m_format.bits / 8));
}

uint32_t CWavEncoder::BytesPerSecond() const
{
    return m_format.rate * BlockAlign();
}

std::vector<uint8_t> CWavEncoder::Header(uint32_t dataBytes) const
{
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes);
    // An odd data chunk is followed by one pad byte, which the RIFF size counts.
    PutTag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 bytes: 100 data bytes give 136, and
    // 101 give 138 with the pad.
    PutLittleEndian(out, uint64_t(kHeaderBytes) - 8 + dataBytes + (dataBytes & 1u), 4);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutLittleEndian(out, 16, 4);
    PutLittleEndian(out, 1, 2); // WAVE_FORMAT_PCM
    PutLittleEndian(out, m_format.channels, 2);
    PutLittleEndian(out, m_format.rate, 4);
    PutLittleEndian(out, BytesPerSecond(), 4);
    PutLittleEndian(out, BlockAlign(), 2);
    PutLittleEndian(out, m_format.bits, 2);
    PutTag(out, "data");
    PutLittleEndian(out, dataBytes, 4);
    return out;
}

void CWavEncoder::AppendSample(std::vector<uint8_t> &out, int64_t value) const
{
    const int64_t max = MaxPositive(m_format.bits);
    // The negative side reaches one further: -32768 to 32767 for 16 bits.
    value = std::clamp(value, -max - 1, max);
    // Eight-bit PCM is unsigned: 128 is silence.
    if (m_format.bits == 8)
        value += 128;
    PutLittleEndian(out, static_cast<uint64_t>(value), m_format.bits / 8u);
}

int64_t CWavEncoder::MaxPositive(uint16_t bits)
{
    // Shifts a 64-bit one, since 32-bit samples need 2^31, which an int cannot hold.
    return (int64_t(1) << (bits - 1)) - 1;
}
