// The type library the module carries as its TYPELIB resource 1: it loads
// straight from the module file without registration and describes the
// interfaces, classes and records as the public header declares them, each
// method at the vtable slot the filter answers it in.
#include <initguid.h>

#include "ComTestSupport.h"
#include "MeterModule.h"
#include "platform/win32/CComApartment.h"
#include "platform/win32/ModuleFileName.h"
#include "platform/win32/UniqueBstr.h"
#include "platform/win32/UniqueHkey.h"

#include "TRV7AudioLevelMeter.h"

#include <oleauto.h>
#include <strmif.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

struct AttrRelease
{
    ITypeInfo *info;
    void operator()(TYPEATTR *attr) const { info->ReleaseTypeAttr(attr); }
};
struct FuncRelease
{
    ITypeInfo *info;
    void operator()(FUNCDESC *desc) const { info->ReleaseFuncDesc(desc); }
};
struct VarRelease
{
    ITypeInfo *info;
    void operator()(VARDESC *desc) const { info->ReleaseVarDesc(desc); }
};
using UniqueAttr = std::unique_ptr<TYPEATTR, AttrRelease>;
using UniqueFunc = std::unique_ptr<FUNCDESC, FuncRelease>;
using UniqueVar = std::unique_ptr<VARDESC, VarRelease>;

UniqueAttr AttrOf(ITypeInfo *info)
{
    TYPEATTR *attr = nullptr;
    return UniqueAttr(SUCCEEDED(info->GetTypeAttr(&attr)) ? attr : nullptr, AttrRelease{info});
}

UniqueFunc FuncOf(ITypeInfo *info, UINT index)
{
    FUNCDESC *desc = nullptr;
    return UniqueFunc(SUCCEEDED(info->GetFuncDesc(index, &desc)) ? desc : nullptr, FuncRelease{info});
}

UniqueVar VarOf(ITypeInfo *info, UINT index)
{
    VARDESC *desc = nullptr;
    return UniqueVar(SUCCEEDED(info->GetVarDesc(index, &desc)) ? desc : nullptr, VarRelease{info});
}

std::wstring NameOf(ITypeInfo *info, MEMBERID member)
{
    UniqueBstr name;
    if (FAILED(info->GetDocumentation(member, name.put(), nullptr, nullptr, nullptr)) || !name)
        return L"?";
    return name.get();
}

std::wstring TypeText(ITypeInfo *info, const TYPEDESC &type)
{
    switch (type.vt) {
    case VT_PTR:
        return TypeText(info, *type.lptdesc) + L"*";
    case VT_USERDEFINED: {
        ComPtr<ITypeInfo> ref;
        if (FAILED(info->GetRefTypeInfo(type.hreftype, &ref)))
            return L"?";
        return NameOf(ref.Get(), MEMBERID_NIL);
    }
    case VT_HRESULT: return L"HRESULT";
    case VT_I4: return L"I4";
    case VT_UI4: return L"UI4";
    case VT_I8: return L"I8";
    case VT_UI8: return L"UI8";
    case VT_R8: return L"R8";
    case VT_BSTR: return L"BSTR";
    case VT_LPWSTR: return L"LPWSTR";
    default: return L"vt" + std::to_wstring(type.vt);
    }
}

// "HRESULT Name([in] I4 a, [out] BSTR* b)": the method as the library
// describes it, parameter names from the library too.
std::wstring MethodText(ITypeInfo *info, const FUNCDESC &func)
{
    std::vector<BSTR> names(func.cParams + 1u, nullptr);
    UINT count = 0;
    info->GetNames(func.memid, names.data(), static_cast<UINT>(names.size()), &count);
    std::vector<UniqueBstr> owners;
    for (BSTR name : names)
        owners.emplace_back(name);
    auto nameAt = [&](UINT i) { return i < count && names[i] ? std::wstring(names[i]) : L"?"; };

    std::wstring text = TypeText(info, func.elemdescFunc.tdesc) + L" " + nameAt(0) + L"(";
    for (SHORT i = 0; i < func.cParams; ++i) {
        const ELEMDESC &param = func.lprgelemdescParam[i];
        const USHORT flags = param.paramdesc.wParamFlags;
        text += i ? L", [" : L"[";
        text += (flags & PARAMFLAG_FIN) && (flags & PARAMFLAG_FOUT) ? L"in, out"
                : (flags & PARAMFLAG_FOUT)                           ? L"out"
                : (flags & PARAMFLAG_FIN)                            ? L"in"
                                                                     : L"";
        text += L"] " + TypeText(info, param.tdesc) + L" " + nameAt(static_cast<UINT>(i) + 1);
    }
    return text + L")";
}

class ServerTypeLib : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::wstring path;
        ASSERT_EQ(ReadModuleFileName(m_Module.Handle(), path), S_OK);
        ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &m_Lib), S_OK);
    }

    // Every type info handed out holds its library: none may outlive the test.
    void TearDown() override
    {
        if (m_Lib) {
            EXPECT_EQ(m_Lib.Reset(), 0u) << "a type info is still held";
        }
    }

    ComPtr<ITypeInfo> InfoOf(REFGUID guid)
    {
        ComPtr<ITypeInfo> info;
        EXPECT_EQ(m_Lib->GetTypeInfoOfGuid(guid, &info), S_OK);
        return info;
    }

    CComApartment m_Com{COINIT_MULTITHREADED};
    MeterModule m_Module;
    ComPtr<ITypeLib> m_Lib;
};

TEST_F(ServerTypeLib, LoadsFromTheModuleForItsArchitectureAndStaysUnregistered)
{
    TLIBATTR *attr = nullptr;
    ASSERT_EQ(m_Lib->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_TRV7AudioLevelMeterLib));
    EXPECT_EQ(attr->syskind, sizeof(void *) == 8 ? SYS_WIN64 : SYS_WIN32);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    m_Lib->ReleaseTLibAttr(attr);

    wchar_t key[64] = L"TypeLib\\";
    ASSERT_GT(StringFromGUID2(LIBID_TRV7AudioLevelMeterLib, key + 8, 56), 0);
    UniqueHkey found;
    EXPECT_NE(found.Open(HKEY_CLASSES_ROOT, key, KEY_READ), ERROR_SUCCESS);
}

TEST_F(ServerTypeLib, DescribesEachInterfaceMethodByMethodInVtableOrder)
{
    struct Case
    {
        const IID *iid;
        const wchar_t *name;
        std::vector<const wchar_t *> methods;
    };
    const Case cases[] = {
        {&IID_ITRV7AudioLevelMeter, L"ITRV7AudioLevelMeter",
         {L"HRESULT GetParams([out] I4* params)",
          L"HRESULT SetParams([in] I4 param1, [in] I4 param2)",
          L"HRESULT GetLevels([in] I8 tStart, [in] I8 tDuration, [out] I8* ptEnd, "
          L"[out] WAVEFORMATEX* pFormat, [out] I4* pLevels)"}},
        {&IID_ITRV7FilterAbout, L"ITRV7FilterAbout",
         {L"HRESULT GetCompanyInfo([out] BSTR* company, [out] BSTR* vendor, [out] BSTR* webAddress)",
          L"HRESULT GetVersionInfo([out] UI4* major, [out] UI4* minor, [out] UI4* build, "
          L"[out] UI4* revision, [out] BSTR* comments)",
          L"HRESULT GetVersionItem([in] UI4 index, [out] BSTR* name, [out] BSTR* value)"}},
        {&IID_ITRV7XMLSettings, L"ITRV7XMLSettings",
         {L"HRESULT SetXMLSettings([in] BSTR text)",
          L"HRESULT GetXMLSettings([out] BSTR* text, [in] LPWSTR name)"}},
        {&IID_ITRV7AudioLevelStatistics, L"ITRV7AudioLevelStatistics",
         {L"HRESULT GetStatistics([in] I8 tStart, [in] I8 tDuration, [in] UI4 cChannels, "
          L"[out] TRV7ChannelStatistics* pChannels, [out] UI8* pcFrames, [out] I8* ptEnd, "
          L"[out] WAVEFORMATEXTENSIBLE* pFormat, [out] UI4* pcbFormat)"}},
        {&IID_ITRV7AudioLoudness, L"ITRV7AudioLoudness",
         {L"HRESULT GetLoudness([in] I8 tStart, [in] I8 tDuration, [in] UI4 cChannels, "
          L"[out] TRV7Loudness* pFigures, [out] TRV7ChannelPeaks* pChannels, [out] I8* ptEnd)",
          L"HRESULT GetMomentary([in] I8 tEnd, [out] R8* pLufs)",
          L"HRESULT GetShortTerm([in] I8 tEnd, [out] R8* pLufs)",
          L"HRESULT GetProgramLoudness([in] UI4 cChannels, [out] TRV7Loudness* pFigures, "
          L"[out] TRV7ChannelPeaks* pChannels, [out] I8* ptEnd)",
          L"HRESULT GetLoudnessSpan([out] I8* ptStart, [out] I8* ptEnd)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        ComPtr<ITypeInfo> info = InfoOf(*c.iid);
        ASSERT_TRUE(info);
        EXPECT_EQ(NameOf(info.Get(), MEMBERID_NIL), c.name);
        UniqueAttr attr = AttrOf(info.Get());
        ASSERT_TRUE(attr);
        EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
        ASSERT_EQ(attr->cFuncs, c.methods.size());

        // The base is the platform's IUnknown, from its stdole2 library.
        ASSERT_EQ(attr->cImplTypes, 1);
        HREFTYPE baseRef = 0;
        ComPtr<ITypeInfo> base;
        ASSERT_EQ(info->GetRefTypeOfImplType(0, &baseRef), S_OK);
        ASSERT_EQ(info->GetRefTypeInfo(baseRef, &base), S_OK);
        UniqueAttr baseAttr = AttrOf(base.Get());
        ASSERT_TRUE(baseAttr);
        EXPECT_TRUE(IsEqualGUID(baseAttr->guid, IID_IUnknown));

        for (UINT i = 0; i < c.methods.size(); ++i) {
            UniqueFunc func = FuncOf(info.Get(), i);
            ASSERT_TRUE(func);
            EXPECT_EQ(MethodText(info.Get(), *func), c.methods[i]);
            EXPECT_EQ(func->funckind, FUNC_PUREVIRTUAL);
            EXPECT_EQ(func->callconv, CC_STDCALL);
            // After IUnknown's three slots.
            EXPECT_EQ(static_cast<size_t>(func->oVft), (3 + i) * sizeof(void *)) << i;
        }
    }
}

TEST_F(ServerTypeLib, DescribesBothClassesWithTheFiltersInterfaces)
{
    ComPtr<ITypeInfo> filter = InfoOf(CLSID_TRV7AudioLevelMeter);
    ASSERT_TRUE(filter);
    UniqueAttr attr = AttrOf(filter.Get());
    ASSERT_TRUE(attr);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    const IID *implemented[] = {&IID_ITRV7AudioLevelMeter, &IID_ITRV7AudioLevelStatistics, &IID_ITRV7AudioLoudness,
                                &IID_ITRV7FilterAbout, &IID_ITRV7XMLSettings};
    ASSERT_EQ(attr->cImplTypes, static_cast<WORD>(std::size(implemented)));
    for (UINT i = 0; i < std::size(implemented); ++i) {
        HREFTYPE ref = 0;
        ComPtr<ITypeInfo> iface;
        ASSERT_EQ(filter->GetRefTypeOfImplType(i, &ref), S_OK);
        ASSERT_EQ(filter->GetRefTypeInfo(ref, &iface), S_OK);
        UniqueAttr ifaceAttr = AttrOf(iface.Get());
        ASSERT_TRUE(ifaceAttr);
        EXPECT_TRUE(IsEqualGUID(ifaceAttr->guid, *implemented[i])) << i;
        INT flags = 0;
        ASSERT_EQ(filter->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ((flags & IMPLTYPEFLAG_FDEFAULT) != 0, i == 0) << i;
    }

    ComPtr<ITypeInfo> page = InfoOf(CLSID_TRV7AudioLevelMeterProperties);
    ASSERT_TRUE(page);
    UniqueAttr pageAttr = AttrOf(page.Get());
    ASSERT_TRUE(pageAttr);
    EXPECT_EQ(pageAttr->typekind, TKIND_COCLASS);
}

// The records' field offsets are those of the compiler's own declarations
// (the platform's for the wave formats), and so are their sizes but one:
// widl rounds a record's size up to its widest field even when the record
// is packed, so the library gives the packed 18-byte WAVEFORMATEX 20 bytes.
TEST_F(ServerTypeLib, RecordsHaveTheLayoutTheHeaderGives)
{
    struct Field
    {
        const wchar_t *name;
        size_t offset;
    };
    struct Case
    {
        const wchar_t *name;
        size_t size;
        std::vector<Field> fields;
    };
    static_assert(sizeof(WAVEFORMATEX) == 18, "the platform packs WAVEFORMATEX");
    const Case cases[] = {
        {L"WAVEFORMATEX", 20,
         {{L"wFormatTag", offsetof(WAVEFORMATEX, wFormatTag)},
          {L"nChannels", offsetof(WAVEFORMATEX, nChannels)},
          {L"nSamplesPerSec", offsetof(WAVEFORMATEX, nSamplesPerSec)},
          {L"nAvgBytesPerSec", offsetof(WAVEFORMATEX, nAvgBytesPerSec)},
          {L"nBlockAlign", offsetof(WAVEFORMATEX, nBlockAlign)},
          {L"wBitsPerSample", offsetof(WAVEFORMATEX, wBitsPerSample)},
          {L"cbSize", offsetof(WAVEFORMATEX, cbSize)}}},
        {L"WAVEFORMATEXTENSIBLE", sizeof(WAVEFORMATEXTENSIBLE),
         {{L"Format", offsetof(WAVEFORMATEXTENSIBLE, Format)},
          {L"Samples", offsetof(WAVEFORMATEXTENSIBLE, Samples)},
          {L"dwChannelMask", offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask)},
          {L"SubFormat", offsetof(WAVEFORMATEXTENSIBLE, SubFormat)}}},
        {L"TRV7ChannelStatistics", sizeof(TRV7ChannelStatistics),
         {{L"mean", offsetof(TRV7ChannelStatistics, mean)},
          {L"rms", offsetof(TRV7ChannelStatistics, rms)},
          {L"peak", offsetof(TRV7ChannelStatistics, peak)},
          {L"clipped", offsetof(TRV7ChannelStatistics, clipped)}}},
        {L"TRV7Loudness", sizeof(TRV7Loudness),
         {{L"integrated", offsetof(TRV7Loudness, integrated)},
          {L"range", offsetof(TRV7Loudness, range)},
          {L"maxMomentary", offsetof(TRV7Loudness, maxMomentary)},
          {L"maxShortTerm", offsetof(TRV7Loudness, maxShortTerm)}}},
        {L"TRV7ChannelPeaks", sizeof(TRV7ChannelPeaks),
         {{L"truePeak", offsetof(TRV7ChannelPeaks, truePeak)},
          {L"samplePeak", offsetof(TRV7ChannelPeaks, samplePeak)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(c.name)));
        std::wstring name = c.name;
        ITypeInfo *found[1] = {};
        MEMBERID member[1] = {};
        USHORT wanted = 1;
        ASSERT_EQ(m_Lib->FindName(name.data(), 0, found, member, &wanted), S_OK);
        ASSERT_EQ(wanted, 1);
        // Adopted through the address: mingw-w64's ComPtr::Attach adds a
        // reference of its own.
        ComPtr<ITypeInfo> info;
        *info.GetAddressOf() = found[0];
        UniqueAttr attr = AttrOf(info.Get());
        ASSERT_TRUE(attr);
        if (attr->typekind == TKIND_ALIAS) {
            // The typedef name: its record is the one it names.
            ASSERT_EQ(attr->tdescAlias.vt, VT_USERDEFINED);
            ComPtr<ITypeInfo> record;
            ASSERT_EQ(info->GetRefTypeInfo(attr->tdescAlias.hreftype, &record), S_OK);
            attr.reset();
            info = record;
            attr = AttrOf(info.Get());
            ASSERT_TRUE(attr);
        }
        EXPECT_EQ(attr->typekind, TKIND_RECORD);
        EXPECT_EQ(attr->cbSizeInstance, c.size);
        ASSERT_EQ(attr->cVars, c.fields.size());
        for (UINT i = 0; i < c.fields.size(); ++i) {
            UniqueVar var = VarOf(info.Get(), i);
            ASSERT_TRUE(var);
            EXPECT_EQ(NameOf(info.Get(), var->memid), c.fields[i].name);
            EXPECT_EQ(var->varkind, VAR_PERINSTANCE);
            EXPECT_EQ(static_cast<size_t>(var->oInst), c.fields[i].offset) << i;
        }
    }
}

// The library's slot of a method, found by name.
size_t SlotOf(ITypeInfo *info, const wchar_t *method)
{
    UniqueAttr attr = AttrOf(info);
    for (UINT i = 0; attr && i < attr->cFuncs; ++i) {
        UniqueFunc func = FuncOf(info, i);
        if (func && NameOf(info, func->memid) == method)
            return static_cast<size_t>(func->oVft);
    }
    return 0;
}

// Calls through the library's vtable offsets on the real filter reach the
// methods the header names: SetParams through the library, then GetParams
// through the header's declaration, read back what was set.
TEST_F(ServerTypeLib, ItsSlotsReachTheFiltersMethods)
{
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(m_Module.Create(CLSID_TRV7AudioLevelMeter, filter), S_OK);
    ComPtr<ITRV7AudioLevelMeter> meter;
    ASSERT_EQ(filter.As(&meter), S_OK);
    ComPtr<ITypeInfo> info = InfoOf(IID_ITRV7AudioLevelMeter);
    ASSERT_TRUE(info);

    VARIANT first, second, result;
    VariantInit(&first);
    VariantInit(&second);
    VariantInit(&result);
    V_VT(&first) = VT_I4;
    V_I4(&first) = 7;
    V_VT(&second) = VT_I4;
    V_I4(&second) = -2;
    VARTYPE types[] = {VT_I4, VT_I4};
    VARIANTARG *args[] = {&first, &second};
    const size_t slot = SlotOf(info.Get(), L"SetParams");
    ASSERT_NE(slot, 0u);
    ASSERT_EQ(DispCallFunc(meter.Get(), slot, CC_STDCALL, VT_ERROR, 2, types, args, &result), S_OK);
    EXPECT_EQ(V_ERROR(&result), S_OK);

    LONG params[2] = {0, 0};
    ASSERT_EQ(meter->GetParams(params), S_OK);
    EXPECT_EQ(params[0], 7);
    EXPECT_EQ(params[1], -2);
    meter.Reset();
    EXPECT_EQ(filter.Reset(), 0u);
}

} // namespace
