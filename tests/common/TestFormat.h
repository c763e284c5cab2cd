// A wave format described once for the tests: the tag (or, extensible, the
// sub-format's tag), channels, container bits, valid bits, rate and channel
// mask; the block alignment and the byte rate follow unless a test states
// them. It gives the block's bytes as a RIFF file or a media type carries
// them, the meter core's record, and under Windows WAVEFORMATEX and
// WAVEFORMATEXTENSIBLE. Without a Windows header, so that the core's tests
// build natively too. A test that needs an inconsistent block states the
// odd field, or edits the value it gets.
#pragma once

#include "meter/core/TRV7WaveFormat.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <mmreg.h>
#endif

class TestFormat
{
public:
    static constexpr uint16_t kPcm = 1;
    static constexpr uint16_t kFloat = 3;
    static constexpr uint16_t kExtensible = 0xFFFE;
    // The size of the extensible part after the 18-byte record.
    static constexpr uint16_t kExtensibleCbSize = 22;

    TestFormat() = default;
    TestFormat(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate)
        : m_Tag(tag), m_Channels(channels), m_Bits(bits), m_Rate(rate)
    {
    }
    static TestFormat Pcm(uint16_t channels, uint16_t bits, uint32_t rate = 44100)
    {
        return {kPcm, channels, bits, rate};
    }
    static TestFormat Float(uint16_t channels, uint16_t bits, uint32_t rate = 44100)
    {
        return {kFloat, channels, bits, rate};
    }

    // WAVE_FORMAT_EXTENSIBLE with this tag as the sub-format, stating
    // validBits as given (0 too), or the container's width.
    TestFormat &Extensible(uint16_t validBits) { m_Extensible = true; m_ValidBits = validBits; return *this; }
    TestFormat &Extensible() { return Extensible(m_Bits); }
    // What follows from the rest unless stated: a block that says otherwise.
    TestFormat &ChannelMask(uint32_t mask) { m_Mask = mask; return *this; }
    TestFormat &BlockAlign(uint16_t blockAlign) { m_BlockAlign = blockAlign; return *this; }
    TestFormat &CbSize(uint16_t cbSize) { m_CbSize = cbSize; return *this; }

    // The tag of the samples: the sub-format's when extensible.
    uint16_t SampleTag() const { return m_Tag; }
    // The tag the record states.
    uint16_t Tag() const { return m_Extensible ? kExtensible : m_Tag; }
    bool IsExtensible() const { return m_Extensible; }
    bool IsFloat() const { return m_Tag == kFloat; }
    uint16_t Channels() const { return m_Channels; }
    uint16_t Bits() const { return m_Bits; }
    uint32_t Rate() const { return m_Rate; }
    // The bits a sample holds: the container's width unless fewer are stated.
    uint16_t ValidBits() const { return m_Extensible && m_ValidBits != 0 ? m_ValidBits : m_Bits; }
    // Whole bytes per sample, channel after channel.
    uint16_t BlockAlign() const
    {
        return m_BlockAlign.value_or(static_cast<uint16_t>(m_Channels * ((m_Bits + 7) / 8)));
    }
    uint32_t ByteRate() const { return m_Rate * BlockAlign(); }
    uint16_t CbSizeField() const { return m_CbSize.value_or(m_Extensible ? kExtensibleCbSize : 0); }
    // One speaker per channel unless stated; a mono stream is the front centre.
    uint32_t Mask() const
    {
        if (m_Mask)
            return *m_Mask;
        if (m_Channels == 1)
            return 0x4;
        return m_Channels >= 32 ? 0xFFFFFFFFu : (1u << m_Channels) - 1;
    }

    // The block, little-endian: the 18-byte record, and the 22 extensible
    // bytes after it ({tag-0000-0010-8000-00AA00389B71} as the sub-format).
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out;
        Put16(out, Tag());
        Put16(out, m_Channels);
        Put32(out, m_Rate);
        Put32(out, ByteRate());
        Put16(out, BlockAlign());
        Put16(out, m_Bits);
        Put16(out, CbSizeField());
        if (m_Extensible) {
            Put16(out, m_ValidBits);
            Put32(out, Mask());
            Put32(out, m_Tag);
            Put16(out, 0x0000);
            Put16(out, 0x0010);
            for (uint8_t byte : {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
                out.push_back(byte);
        }
        return out;
    }

    // The meter core's record of the first 18 bytes.
    TRV7WaveFormat Core() const { return As<TRV7WaveFormat>(); }

#ifdef _WIN32
    WAVEFORMATEX Ex() const { return As<WAVEFORMATEX>(); }
    WAVEFORMATEXTENSIBLE Ext() const { return As<WAVEFORMATEXTENSIBLE>(); }
#endif

private:
    template <class Record>
    Record As() const
    {
        Record record{};
        const std::vector<uint8_t> bytes = Bytes();
        std::memcpy(&record, bytes.data(), bytes.size() < sizeof record ? bytes.size() : sizeof record);
        return record;
    }

    static void Put16(std::vector<uint8_t> &out, uint32_t value)
    {
        out.push_back(static_cast<uint8_t>(value));
        out.push_back(static_cast<uint8_t>(value >> 8));
    }
    static void Put32(std::vector<uint8_t> &out, uint32_t value)
    {
        Put16(out, value & 0xFFFF);
        Put16(out, value >> 16);
    }

    uint16_t m_Tag = kPcm;
    uint16_t m_Channels = 0;
    uint16_t m_Bits = 0;
    uint32_t m_Rate = 0;
    bool m_Extensible = false;
    uint16_t m_ValidBits = 0;
    std::optional<uint32_t> m_Mask;
    std::optional<uint16_t> m_BlockAlign;
    std::optional<uint16_t> m_CbSize;
};
