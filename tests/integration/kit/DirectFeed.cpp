#include "DirectFeed.h"

#include "SquareWave.h"
#include "WaveFileWriter.h"
#include "platform/win32/ReturnIfFailed.h"

#include <cstring>

DirectFeed::DirectFeed(IBaseFilter *filter, const TestFormat &format, DWORD frames)
    : m_Graph(filter), m_Data(MakeWavData(format, frames)), m_BlockAlign(format.BlockAlign()),
      m_Path(WriteTestFile(L"direct.wav", WaveFileBytes(format, m_Data)))
{
}

DirectFeed::~DirectFeed()
{
    m_Graph.Stop();
    if (m_Allocator)
        m_Allocator->Decommit();
}

HRESULT DirectFeed::ConnectInput(const void *format, ULONG cbFormat, REFGUID subtype)
{
    std::vector<BYTE> block;
    if (format)
        block.assign(static_cast<const BYTE *>(format), static_cast<const BYTE *>(format) + cbFormat);
    AM_MEDIA_TYPE audio{};
    audio.majortype = MEDIATYPE_Audio;
    audio.subtype = subtype;
    audio.formattype = FORMAT_WaveFormatEx;
    audio.bFixedSizeSamples = TRUE;
    audio.lSampleSize = 4;
    audio.cbFormat = static_cast<ULONG>(block.size());
    audio.pbFormat = block.empty() ? nullptr : block.data();
    RETURN_IF_FAILED(m_Graph.MeterInput()->ReceiveConnection(m_Graph.ParserOutput(), &audio));
    RETURN_IF_FAILED(m_Graph.ConnectMeterOutput());
    RETURN_IF_FAILED(m_Graph.MeterInput()->QueryInterface(IID_IMemInputPin, &m_Input));
    RETURN_IF_FAILED(m_Input->GetAllocator(&m_Allocator));
    ALLOCATOR_PROPERTIES wanted{2, m_BufferBytes, 1, 0};
    ALLOCATOR_PROPERTIES got{};
    RETURN_IF_FAILED(m_Allocator->SetProperties(&wanted, &got));
    RETURN_IF_FAILED(m_Input->NotifyAllocator(m_Allocator.Get(), FALSE));
    RETURN_IF_FAILED(m_Graph.Run(false));
    return m_Allocator->Commit();
}

HRESULT DirectFeed::Start(const void *format, ULONG cbFormat, REFGUID subtype, LONG bufferBytes)
{
    m_BufferBytes = bufferBytes;
    RETURN_IF_FAILED(m_Graph.LoadFile(m_Path));
    return ConnectInput(format, cbFormat, subtype);
}

HRESULT DirectFeed::Reconnect(const void *format, ULONG cbFormat, REFGUID subtype)
{
    RETURN_IF_FAILED(m_Graph.Stop());
    m_Allocator->Decommit();
    m_Allocator.Reset();
    m_Input.Reset();
    // The parser's pin is only the nominal upstream: it never learnt of the
    // connection, so the meter's input alone lets go.
    RETURN_IF_FAILED(m_Graph.MeterInput()->Disconnect());
    RETURN_IF_FAILED(m_Graph.DisconnectMeterOutput());
    return ConnectInput(format, cbFormat, subtype);
}

HRESULT DirectFeed::Send(LONG length, REFERENCE_TIME start, REFERENCE_TIME stop, bool timed, DWORD fromFrame)
{
    const BYTE *const bytes = m_Data.data() + static_cast<size_t>(fromFrame) * m_BlockAlign;
    return timed ? Deliver(bytes, length, &start, &stop) : Deliver(bytes, length, nullptr, nullptr);
}

HRESULT DirectFeed::SendBytes(const std::vector<BYTE> &bytes, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    return Deliver(bytes.data(), static_cast<LONG>(bytes.size()), &start, &stop);
}

HRESULT DirectFeed::SendBytes(const BYTE *bytes, LONG length, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    return Deliver(bytes, length, &start, &stop);
}

HRESULT DirectFeed::Deliver(const BYTE *bytes, LONG length, const REFERENCE_TIME *start, const REFERENCE_TIME *stop)
{
    Microsoft::WRL::ComPtr<IMediaSample> sample;
    BYTE *buffer = nullptr;
    HRESULT hr = m_Allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr) || FAILED(hr = sample->GetPointer(&buffer)))
        return hr;
    if (length > sample->GetSize())
        return E_INVALIDARG;
    std::memcpy(buffer, bytes, static_cast<size_t>(length));
    REFERENCE_TIME times[2] = {start ? *start : 0, stop ? *stop : 0};
    if (FAILED(hr = sample->SetActualDataLength(length)) ||
        FAILED(hr = start ? sample->SetTime(&times[0], &times[1]) : sample->SetTime(nullptr, nullptr)))
        return hr;
    return m_Input->Receive(sample.Get());
}

HRESULT DirectFeed::Restart()
{
    RETURN_IF_FAILED(Stop());
    return Resume();
}

HRESULT DirectFeed::Stop()
{
    return m_Graph.Stop();
}

HRESULT DirectFeed::Resume()
{
    RETURN_IF_FAILED(m_Graph.Run(false));
    return m_Allocator->Commit();
}
