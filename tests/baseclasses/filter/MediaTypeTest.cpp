// Media type helpers: deep copies that never leak a format block or the
// reference to the format's IUnknown.
#include "platform/baseclasses/CBaseObject.h"
#include "platform/baseclasses/CFactoryTemplate.h"
#include "platform/baseclasses/CMediaType.h"

#include <gtest/gtest.h>
#include <mmreg.h>
#include <uuids.h>

// The zero count leaves the single element unused; it is there because C++ does not allow an array
// of length zero.
CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;

namespace {

// An IUnknown that only counts its references.
class CountingUnknown : public IUnknown
{
public:
    STDMETHODIMP QueryInterface(REFIID, void **ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // Never deletes the object, so it can live on the stack and its count can still be read after
    // other holders let go.
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    // Starts at one for the test's own reference, so an expected count is one plus the number of
    // media types holding the object.
    ULONG m_refs = 1;
};

CMediaType PcmType(WORD channels)
{
    CMediaType type(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    // The factor 2 is the bytes in a 16-bit sample: two channels give a block of 4 bytes and
    // 176400 bytes per second.
    WAVEFORMATEX wave{WAVE_FORMAT_PCM, channels, 44100, 44100u * 2 * channels,
                      static_cast<WORD>(2 * channels), 16, 0};
    EXPECT_TRUE(type.SetFormat(reinterpret_cast<const BYTE *>(&wave), sizeof(wave)));
    return type;
}

TEST(MediaTypeTest, CopiesOwnTheirFormatBlockAndAReferenceToPUnk)
{
    CountingUnknown unk;
    {
        CMediaType source = PcmType(2);
        source.pUnk = &unk;
        // Storing the raw pointer adds no reference, so this one is taken by hand for source,
        // whose destructor gives it back. The count is now 2.
        unk.AddRef();
        AM_MEDIA_TYPE plain;
        ASSERT_EQ(CopyMediaType(&plain, &source), S_OK);
        EXPECT_EQ(unk.m_refs, 3u);
        EXPECT_NE(plain.pbFormat, source.pbFormat);
        // The temporary takes its own block and reference and drops both at the end of the
        // statement, so only plain's reference is left for FreeMediaType to release.
        EXPECT_TRUE(CMediaType(plain) == source);
        FreeMediaType(plain);
        EXPECT_EQ(plain.pbFormat, nullptr);
        EXPECT_EQ(plain.cbFormat, 0u);
        EXPECT_EQ(plain.pUnk, nullptr);
        EXPECT_EQ(unk.m_refs, 2u);

        AM_MEDIA_TYPE *created = CreateMediaType(&source);
        ASSERT_TRUE(created);
        EXPECT_EQ(unk.m_refs, 3u);
        DeleteMediaType(created);
        DeleteMediaType(nullptr);
        EXPECT_EQ(unk.m_refs, 2u);

        CMediaType assigned;
        assigned = source;
        CMediaType copied(source);
        // The test, source, assigned and copied hold one reference each.
        EXPECT_EQ(unk.m_refs, 4u);
        const CMediaType &itself = assigned;  // a reference: clang flags a plain x = x
        // Self-assignment must not free the block or drop the reference before copying from it.
        assigned = itself;
        EXPECT_EQ(unk.m_refs, 4u);
        // The mono type has no pUnk, so assigned gives up its reference and the count falls from 4
        // to 3.
        assigned = PcmType(1);
        EXPECT_EQ(unk.m_refs, 3u);
        EXPECT_TRUE(copied == source);
        EXPECT_TRUE(assigned != source);
    }
    // Leaving the scope destroyed source, copied and assigned; the first two still held
    // references, which takes the count from 3 to 1.
    EXPECT_EQ(unk.m_refs, 1u);
    EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
}

TEST(MediaTypeTest, EqualityLooksAtTypesAndTheWholeFormat)
{
    CMediaType stereo = PcmType(2);
    EXPECT_TRUE(stereo == PcmType(2));
    EXPECT_FALSE(stereo == PcmType(1));
    CMediaType other = PcmType(2);
    other.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT);
    EXPECT_FALSE(stereo == other);
    other = PcmType(2);
    // Growing the block keeps its old bytes but raises the length from 18 to 22, which alone must
    // make the types unequal.
    other.ReallocFormatBuffer(sizeof(WAVEFORMATEX) + 4);
    EXPECT_FALSE(stereo == other);
    EXPECT_EQ(memcmp(other.Format(), stereo.Format(), sizeof(WAVEFORMATEX)), 0);
}

TEST(MediaTypeTest, PartialTypesMatchOnTheFieldsTheySpecify)
{
    CMediaType stereo = PcmType(2);
    CMediaType anyAudio(&MEDIATYPE_Audio);
    CMediaType anyVideo(&MEDIATYPE_Video);
    CMediaType pcmOnly(&MEDIATYPE_Audio);
    pcmOnly.SetSubtype(&MEDIASUBTYPE_PCM);
    EXPECT_TRUE(anyAudio.IsPartiallySpecified());
    EXPECT_FALSE(stereo.IsPartiallySpecified());
    EXPECT_TRUE(stereo.MatchesPartial(&anyAudio));
    EXPECT_TRUE(stereo.MatchesPartial(&pcmOnly));
    EXPECT_FALSE(stereo.MatchesPartial(&anyVideo));
    EXPECT_TRUE(stereo.MatchesPartial(&stereo));
    CMediaType mono = PcmType(1);
    // Both types are fully specified with the same GUIDs, so only the comparison of the format
    // blocks can tell them apart.
    EXPECT_FALSE(stereo.MatchesPartial(&mono));
}

TEST(MediaTypeTest, FormatBufferHelpersKeepLengthAndPointerTogether)
{
    CMediaType type;
    EXPECT_FALSE(type.IsValid());
    EXPECT_EQ(type.GetSampleSize(), 1u);
    type.SetVariableSize();
    EXPECT_EQ(type.GetSampleSize(), 0u);
    EXPECT_EQ(type.AllocFormatBuffer(0), nullptr);
    BYTE *block = type.AllocFormatBuffer(8);
    ASSERT_TRUE(block);
    EXPECT_EQ(type.FormatLength(), 8u);
    // A null source with a nonzero length is refused, and the existing 8-byte block stays in
    // place.
    EXPECT_FALSE(type.SetFormat(nullptr, 4));
    EXPECT_EQ(type.FormatLength(), 8u);
    // Null with length zero is accepted and clears the block.
    EXPECT_TRUE(type.SetFormat(nullptr, 0));
    EXPECT_EQ(type.Format(), nullptr);
    EXPECT_EQ(type.FormatLength(), 0u);
    type.ResetFormatBuffer();
    type.InitMediaType();
    EXPECT_FALSE(type.IsValid());
}

TEST(MediaTypeTest, CopyingADamagedTypeReadsNoMissingFormat)
{
    // A length without a block must not be read from.
    AM_MEDIA_TYPE damaged{};
    damaged.majortype = MEDIATYPE_Audio;
    damaged.cbFormat = 64;
    AM_MEDIA_TYPE copy;
    // The copy succeeds, but its length drops from 64 to 0 to agree with its null pointer.
    ASSERT_EQ(CopyMediaType(&copy, &damaged), S_OK);
    EXPECT_EQ(copy.cbFormat, 0u);
    EXPECT_EQ(copy.pbFormat, nullptr);
    EXPECT_EQ(CopyMediaType(nullptr, &damaged), E_POINTER);
    EXPECT_EQ(CreateMediaType(nullptr), nullptr);
}

} // namespace
