// Shared pieces of the framework tests: COM set-up, object counts,
// reference counts and interface checks.
#pragma once

#include "ComTestHelpers.h"
#include "platform/baseclasses/CBaseObject.h"
#include "platform/win32/CComApartment.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <wrl/client.h>

#include <optional>
#include <utility>

using Microsoft::WRL::ComPtr;

// Class identifiers of the test filters.
inline constexpr GUID CLSID_PlainTestFilter = {
    0x5a1e0c01, 0x7d3b, 0x4c6e, {0x9a, 0x41, 0x1f, 0x0b, 0x6e, 0x2d, 0x33, 0x01}};
inline constexpr GUID CLSID_OtherTestFilter = {
    0x5a1e0c02, 0x7d3b, 0x4c6e, {0x9a, 0x41, 0x1f, 0x0b, 0x6e, 0x2d, 0x33, 0x02}};
inline constexpr GUID CLSID_LonelyTestFilter = {
    0x5a1e0c03, 0x7d3b, 0x4c6e, {0x9a, 0x41, 0x1f, 0x0b, 0x6e, 0x2d, 0x33, 0x03}};

using comtest::RefCount;

// The object's identity: the IUnknown that every interface leads back to.
inline ComPtr<IUnknown> Identity(IUnknown *object)
{
    ComPtr<IUnknown> identity;
    EXPECT_HRESULT_SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&identity)));
    return identity;
}

// Every test runs in its own apartment and must leave no object of the base
// classes alive.
class ComTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(m_Com.emplace(COINIT_APARTMENTTHREADED).Result()); }
    void TearDown() override
    {
        m_Com.reset();
        EXPECT_EQ(0, CBaseObject::ObjectsActive());
    }

private:
    std::optional<CComApartment> m_Com;
};

// Owns a newly made filter through its non-delegating IUnknown, so that the
// test's last release destroys it.
template <class F>
struct OwnedFilter
{
    F *filter = nullptr;
    ComPtr<IUnknown> unknown;

    template <class... Args>
    explicit OwnedFilter(Args &&...args)
    {
        HRESULT hr = S_OK;
        filter = new F(nullptr, &hr, std::forward<Args>(args)...);
        EXPECT_HRESULT_SUCCEEDED(hr);
        filter->NonDelegatingQueryInterface(IID_PPV_ARGS(unknown.GetAddressOf()));
    }

    template <class I>
    ComPtr<I> As() const
    {
        ComPtr<I> itf;
        EXPECT_HRESULT_SUCCEEDED(unknown.As(&itf));
        return itf;
    }

    // The count that the last release reports: 0 when nothing leaked.
    ULONG Release() { filter = nullptr; return unknown.Reset(); }
};
