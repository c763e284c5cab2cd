#include "meter/core/CTruePeakMeter.h"

#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kPast = CTruePeakMeter::kTaps - 1;

} // namespace

unsigned CTruePeakMeter::Factor(uint32_t rate) noexcept
{
    return rate < 96000 ? 4 : 2;
}

bool CTruePeakMeter::Start(uint32_t rate, unsigned channels, size_t blockFrames) noexcept
{
    m_pLines.reset();
    m_cBlock = 0;
    m_cLine = 0;
    m_nChannels = 0;
    // Lines start on a 16-byte boundary's worth of floats, so that no line's
    // block shares a cache line with the next one's past more than it must.
    const size_t line = (kPast + blockFrames + 3) & ~size_t{3};
    m_pLines.reset(new (std::nothrow) float[line * channels]);
    if (!m_pLines)
        return false;
    m_cBlock = blockFrames;
    m_cLine = line;

    // The prototype: a sinc cut at the input's Nyquist frequency, of
    // factor x 12 + 1 taps, under a Hann window; tap factor x 6 is its
    // centre, where phase 0 takes the sample itself.
    const unsigned factor = Factor(rate);
    const unsigned length = factor * kTaps + 1;
    const double centre = factor * kDelay;
    m_nPhases = factor - 1;
    for (unsigned p = 1; p < factor; ++p) {
        double taps[kTaps];
        double sum = 0.0;
        for (unsigned k = 0; k < kTaps; ++k) {
            const unsigned j = factor * k + p;
            const double x = (j - centre) / factor;
            const double window = 0.5 * (1.0 - std::cos(2.0 * kPi * j / (length - 1)));
            taps[k] = std::sin(kPi * x) / (kPi * x) * window;
            sum += taps[k];
        }
        // Each phase passes a constant as it is.
        for (unsigned k = 0; k < kTaps; ++k)
            for (unsigned lane = 0; lane < 4; ++lane)
                m_Taps[p - 1][k][lane] = static_cast<float>(taps[k] / sum);
    }
    for (unsigned p = m_nPhases; p < 3; ++p)
        for (unsigned k = 0; k < kTaps; ++k)
            for (unsigned lane = 0; lane < 4; ++lane)
                m_Taps[p][k][lane] = 0.0f;
    m_nChannels = channels;
    Reset();
    return true;
}

void CTruePeakMeter::Reset() noexcept
{
    if (m_pLines)
        std::memset(m_pLines.get(), 0, m_cLine * m_nChannels * sizeof(float));
}

float *CTruePeakMeter::Input(unsigned channel) noexcept
{
    return m_pLines.get() + channel * m_cLine + kPast;
}

void CTruePeakMeter::Process(unsigned channel, size_t frames, float *pPeak) noexcept
{
    float *const line = m_pLines.get() + channel * m_cLine;
    // Output i of phase p: sum over k of tap k times input (kPast + i - k);
    // phase 0 is input (kPast + i - kDelay).
    float peak = *pPeak;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 best = _mm_setzero_ps();
    if (m_nPhases == 3) {
        for (; i + 4 <= frames; i += 4) {
            const float *x = line + kPast + i;
            __m128 a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
            for (unsigned k = 0; k < kTaps; ++k) {
                const __m128 v = _mm_loadu_ps(x - k);
                a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(m_Taps[0][k]), v));
                a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_loadu_ps(m_Taps[1][k]), v));
                a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_loadu_ps(m_Taps[2][k]), v));
            }
            best = _mm_max_ps(best, _mm_and_ps(_mm_loadu_ps(x - kDelay), magnitude));
            best = _mm_max_ps(best, _mm_and_ps(a1, magnitude));
            best = _mm_max_ps(best, _mm_and_ps(a2, magnitude));
            best = _mm_max_ps(best, _mm_and_ps(a3, magnitude));
        }
    } else {
        for (; i + 4 <= frames; i += 4) {
            const float *x = line + kPast + i;
            __m128 a1 = _mm_setzero_ps();
            for (unsigned k = 0; k < kTaps; ++k)
                a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(m_Taps[0][k]), _mm_loadu_ps(x - k)));
            best = _mm_max_ps(best, _mm_and_ps(_mm_loadu_ps(x - kDelay), magnitude));
            best = _mm_max_ps(best, _mm_and_ps(a1, magnitude));
        }
    }
    float lanes[4];
    _mm_storeu_ps(lanes, best);
    for (float lane : lanes)
        peak = lane > peak ? lane : peak;
#endif
    for (; i < frames; ++i) {
        const float *x = line + kPast + i;
        const float a0 = std::fabs(x[-static_cast<ptrdiff_t>(kDelay)]);
        peak = a0 > peak ? a0 : peak;
        for (unsigned p = 0; p < m_nPhases; ++p) {
            float a = 0.0f;
            for (unsigned k = 0; k < kTaps; ++k)
                a += m_Taps[p][k][0] * x[-static_cast<ptrdiff_t>(k)];
            a = std::fabs(a);
            peak = a > peak ? a : peak;
        }
    }
    // The last kPast inputs are the next call's past.
    std::memmove(line, line + frames, kPast * sizeof(float));
    *pPeak = peak;
}
