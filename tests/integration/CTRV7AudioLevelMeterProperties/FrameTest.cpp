// The page shown for real: the system's property frame on the filter, with
// a screenshot of it kept in the build tree.
#include <initguid.h>

#include "ComTestSupport.h"
#include "platform/win32/CComApartment.h"
#include "MeterModule.h"

#include "TRV7AudioLevelMeter.h"
#include "TRV7AudioLevelMeterRes.h"
#include "platform/win32/UniqueCoTaskMem.h"

#include <olectl.h>
#include <strmif.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

const wchar_t kCaption[] = L"TRV7 frame test";
const char kScreenshot[] = "propertypage-frame.bmp";

struct FrameFindings
{
    bool frameShown = false;
    std::string param1;
    std::string param2;
    bool prop1Label = false;
    bool prop2Label = false;
    bool screenshot = false;
};

std::string WindowTextOf(HWND window)
{
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

BOOL CALLBACK InspectChild(HWND child, LPARAM param)
{
    auto *found = reinterpret_cast<FrameFindings *>(param);
    const int id = GetDlgCtrlID(child);
    const std::string text = WindowTextOf(child);
    if (id == IDC_TRV7_PARAM1)
        found->param1 = text;
    else if (id == IDC_TRV7_PARAM2)
        found->param2 = text;
    found->prop1Label |= text == "Prop1";
    found->prop2Label |= text == "Prop2";
    return TRUE;
}

struct FrameSearch
{
    HWND found;
};

BOOL CALLBACK MatchFrame(HWND window, LPARAM param)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    if (pid == GetCurrentProcessId() && IsWindowVisible(window) && wcsstr(text, kCaption)) {
        reinterpret_cast<FrameSearch *>(param)->found = window;
        return FALSE;
    }
    return TRUE;
}

// The frame's caption is built from the one we pass.
HWND FindFrame()
{
    FrameSearch search{nullptr};
    EnumWindows(MatchFrame, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK CloseOurWindow(HWND window, LPARAM)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(window))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

// The frame as it is on the screen, as a 24-bit bottom-up BMP file.
bool SaveScreenshot(HWND window, const char *path)
{
    RECT rect{};
    if (!GetWindowRect(window, &rect))
        return false;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != 0;
        SelectObject(memory, old);
        GdiFlush();
    }
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageBytes = stride * static_cast<DWORD>(height);
    if (ok) {
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof file + sizeof info.bmiHeader;
        file.bfSize = file.bfOffBits + imageBytes;
        info.bmiHeader.biSizeImage = imageBytes;
        FILE *out = std::fopen(path, "wb");
        ok = out && std::fwrite(&file, sizeof file, 1, out) == 1 &&
             std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
             std::fwrite(bits, imageBytes, 1, out) == 1;
        if (out)
            ok = std::fclose(out) == 0 && ok;
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

// Waits for the frame, looks at it, keeps a picture and closes it, so the
// modal frame can never hang the test.
void WatchFrame(FrameFindings &found, std::atomic<bool> &frameDone)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    HWND frame = nullptr;
    while (!frameDone && Clock::now() < deadline && !(frame = FindFrame()))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!frame) {
        // Whatever the frame turned out to be, it must not keep the test waiting.
        while (!frameDone) {
            EnumWindows(CloseOurWindow, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return;
    }
    found.frameShown = true;
    // Let the frame finish painting its page before the picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EnumChildWindows(frame, InspectChild, reinterpret_cast<LPARAM>(&found));
    found.screenshot = SaveScreenshot(frame, kScreenshot);
    while (!frameDone && IsWindow(frame)) {
        PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        PostMessageW(frame, WM_CLOSE, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

TEST(PropertyFrame, ShowsTheFilterValuesOnThePage)
{
    const CComApartment com(COINIT_APARTMENTTHREADED);
    MeterModule module;
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(module.Create(CLSID_TRV7AudioLevelMeter, filter), S_OK);
    ComPtr<ITRV7AudioLevelMeter> meter;
    ASSERT_EQ(filter.As(&meter), S_OK);
    ASSERT_EQ(meter->SetParams(123, -45), S_OK);

    // The frame creates the page by class identifier; the module's own
    // factory serves it without touching the registry.
    ComPtr<IClassFactory> pageFactory;
    ASSERT_EQ(module.GetClassObject(CLSID_TRV7AudioLevelMeterProperties, IID_IClassFactory, &pageFactory), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TRV7AudioLevelMeterProperties, pageFactory.Get(), CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);

    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(filter.As(&pages), S_OK);
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    const UniqueCoTaskMem<GUID> elements(list.pElems);
    ASSERT_EQ(list.cElems, 1u);

    FrameFindings found;
    std::atomic<bool> frameDone{false};
    std::thread watcher([&] { WatchFrame(found, frameDone); });
    IUnknown *objects[] = {filter.Get()};
    const HRESULT hr = OleCreatePropertyFrame(nullptr, 0, 0, kCaption, 1, objects, list.cElems, list.pElems,
                                              LOCALE_USER_DEFAULT, 0, nullptr);
    frameDone = true;
    watcher.join();
    CoRevokeClassObject(cookie);
    pageFactory.Reset();

    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(found.frameShown);
    EXPECT_EQ(found.param1, "123");
    EXPECT_EQ(found.param2, "-45");
    EXPECT_TRUE(found.prop1Label);
    EXPECT_TRUE(found.prop2Label);
    EXPECT_TRUE(found.screenshot);

    meter.Reset();
    pages.Reset();
    EXPECT_EQ(filter.Reset(), 0u);
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

} // namespace
