// The meter's input fed by the test itself, with the parser's pin as the
// nominal upstream and a media type of the test's choosing; the output goes
// to the grabber and the null renderer as usual.
#pragma once

#include "MeterGraph.h"
#include "TestFormat.h"

#include <wrl/client.h>

#include <string>
#include <vector>

class DirectFeed
{
public:
    // A file of `frames` square-wave frames in `format` gives the parser its
    // pin and Send its bytes.
    DirectFeed(IBaseFilter *filter, const TestFormat &format, DWORD frames);
    ~DirectFeed();
    DirectFeed(const DirectFeed &) = delete;
    DirectFeed &operator=(const DirectFeed &) = delete;

    // Connects with an audio type of the given subtype carrying cbFormat
    // bytes of the given block (none for a null block), with buffers of
    // bufferBytes, and runs.
    HRESULT Start(const void *format, ULONG cbFormat, REFGUID subtype = MEDIASUBTYPE_PCM,
                  LONG bufferBytes = 8192);
    // Stops, connects the input again with another type, and runs.
    HRESULT Reconnect(const void *format, ULONG cbFormat, REFGUID subtype = MEDIASUBTYPE_PCM);

    // `length` bytes of the file's data from the given frame on, with or
    // without times.
    HRESULT Send(LONG length, REFERENCE_TIME start, REFERENCE_TIME stop, bool timed, DWORD fromFrame = 0);
    // The given bytes (at most a buffer), with times.
    HRESULT SendBytes(const std::vector<BYTE> &bytes, REFERENCE_TIME start, REFERENCE_TIME stop);
    HRESULT SendBytes(const BYTE *bytes, LONG length, REFERENCE_TIME start, REFERENCE_TIME stop);

    // Stops the graph and runs it again.
    HRESULT Restart();
    // The two halves of Restart, for a test that looks at the stopped filter.
    HRESULT Stop();
    HRESULT Resume();

    const std::vector<BYTE> &Data() const { return m_Data; }
    std::vector<SeenSample> Samples() const { return m_Graph.Samples(); }

private:
    HRESULT ConnectInput(const void *format, ULONG cbFormat, REFGUID subtype);
    HRESULT Deliver(const BYTE *bytes, LONG length, const REFERENCE_TIME *start, const REFERENCE_TIME *stop);

    MeterGraph m_Graph;
    std::vector<BYTE> m_Data;
    size_t m_BlockAlign;
    std::wstring m_Path;
    Microsoft::WRL::ComPtr<IMemInputPin> m_Input;
    Microsoft::WRL::ComPtr<IMemAllocator> m_Allocator;
    LONG m_BufferBytes = 8192;
};
