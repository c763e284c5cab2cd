#include "FedMeter.h"

#include <stdexcept>

namespace {

// The parser's file only gives the feed its nominal upstream pin.
const TestFormat kUpstreamFormat = TestFormat::Pcm(2, 16, 44100);
constexpr DWORD kUpstreamFrames = 4410;

} // namespace

FedMeter::FedMeter(const MeterModule &module)
{
    if (FAILED(module.Create(CLSID_TRV7AudioLevelMeter, m_Filter)) || FAILED(m_Filter.As(&m_Meter)) ||
        FAILED(m_Filter.As(&m_Statistics)) || FAILED(m_Filter.As(&m_Loudness)))
        throw std::runtime_error("the module makes no meter");
}

FedMeter::~FedMeter()
{
    Destroy();
}

HRESULT FedMeter::Connect(const void *block, ULONG cbFormat, REFGUID subtype, LONG bufferBytes)
{
    if (m_Feed)
        return m_Feed->Reconnect(block, cbFormat, subtype);
    m_Feed = std::make_unique<DirectFeed>(m_Filter.Get(), kUpstreamFormat, kUpstreamFrames);
    return m_Feed->Start(block, cbFormat, subtype, bufferBytes);
}

HRESULT FedMeter::Capture(REFERENCE_TIME start, REFERENCE_TIME stop, ULONG length, const BYTE *data)
{
    return m_Feed ? m_Feed->SendBytes(data, static_cast<LONG>(length), start, stop) : VFW_E_NOT_CONNECTED;
}

HRESULT FedMeter::Stop()
{
    return m_Feed ? m_Feed->Stop() : VFW_E_NOT_CONNECTED;
}

HRESULT FedMeter::Resume()
{
    return m_Feed ? m_Feed->Resume() : VFW_E_NOT_CONNECTED;
}

ULONG FedMeter::Destroy()
{
    m_Feed.reset();
    m_Meter.Reset();
    m_Statistics.Reset();
    m_Loudness.Reset();
    return m_Filter.Reset();
}
