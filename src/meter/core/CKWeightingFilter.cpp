#include "meter/core/CKWeightingFilter.h"

#include <algorithm>
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The analog prototypes behind BS.1770-4's 48 kHz coefficients: a
// high-shelf of +4 dB around 1682 Hz, and a second-order high-pass at 38 Hz.
constexpr double kPi = 3.14159265358979323846;
constexpr double kShelfFrequency = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfBandExponent = 0.4996667741545416;
constexpr double kHighPassFrequency = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;

// Per channel, in order: the shelf's last two inputs and outputs, then the
// high-pass's last two outputs (its inputs are the shelf's outputs).
constexpr unsigned kStatePerChannel = 6;

} // namespace

namespace {

// The analog shelf's squared magnitude at `frequency`.
double ShelfPower(double frequency) noexcept
{
    const double vh = std::pow(10.0, kShelfGainDb / 20.0);
    const double vb = std::pow(vh, kShelfBandExponent);
    const double u = frequency / kShelfFrequency;
    const double nr = 1.0 - vh * u * u, ni = vb * u / kShelfQ;
    const double dr = 1.0 - u * u, di = u / kShelfQ;
    return (nr * nr + ni * ni) / (dr * dr + di * di);
}

// |b0 + b1 z^-1 + b2 z^-2|^2 on the unit circle is P0 + P1 phi + P2 phi^2 in
// phi = sin^2(w / 2), with P0 = (b0 + b1 + b2)^2, P1 = -4 (b0 b1 + b1 b2 +
// 4 b0 b2), P2 = 16 b0 b2.
double PolynomialPower(double c0, double c1, double c2, double phi) noexcept
{
    return (c0 + c1 + c2) * (c0 + c1 + c2) - 4.0 * phi * (c0 * c1 + c1 * c2 + 4.0 * c0 * c2) +
           16.0 * c0 * c2 * phi * phi;
}

// Below 32 kHz the bilinear transform squeezes the shelf, whose corner
// nears the Nyquist frequency (at 8 kHz the response at 1 kHz falls 0.2 dB
// short). There the shelf keeps the analog poles (impulse invariance) and
// takes the numerator whose magnitude meets the analog one at 0 Hz, at the
// corner (or a quarter of the rate, if lower) and at the Nyquist frequency:
// within 0.035 dB of the 48 kHz response up to 0.45 of the rate at 8 kHz,
// 0.01 dB from 11 kHz up.
void MatchedShelf(double fs, CKWeightingFilter::Biquad *pShelf) noexcept
{
    const double w0 = 2.0 * kPi * kShelfFrequency / fs;
    const double radius = std::exp(-w0 / (2.0 * kShelfQ));
    const double a1 = -2.0 * radius * std::cos(w0 * std::sqrt(1.0 - 1.0 / (4.0 * kShelfQ * kShelfQ)));
    const double a2 = radius * radius;
    const double middle = std::min(kShelfFrequency, fs / 4.0);
    const double phi1 = std::sin(kPi * middle / fs) * std::sin(kPi * middle / fs);
    const double phi2 = 1.0;
    const double p0 = ShelfPower(0.0) * PolynomialPower(1.0, a1, a2, 0.0);
    const double y1 = ShelfPower(middle) * PolynomialPower(1.0, a1, a2, phi1) - p0;
    const double y2 = ShelfPower(fs / 2.0) * PolynomialPower(1.0, a1, a2, phi2) - p0;
    // y = P1 phi + P2 phi^2 at both points.
    const double p2 = (y1 / phi1 - y2 / phi2) / (phi1 - phi2);
    const double p1 = y1 / phi1 - p2 * phi1;
    const double sum = std::sqrt(p0);                 // b0 + b1 + b2
    const double alternating = std::sqrt(p0 + p1 + p2);  // b0 - b1 + b2
    const double outer = (sum + alternating) / 2.0;   // b0 + b2
    const double product = p2 / 16.0;                 // b0 b2
    const double root = std::sqrt(std::max(0.0, outer * outer - 4.0 * product));
    // The larger root first: the minimum-phase numerator.
    pShelf->b0 = (outer + root) / 2.0;
    pShelf->b1 = (sum - alternating) / 2.0;
    pShelf->b2 = (outer - root) / 2.0;
    pShelf->a1 = a1;
    pShelf->a2 = a2;
}

constexpr uint32_t kLowestBilinearRate = 32000;

} // namespace

void CKWeightingFilter::Design(uint32_t rate, Biquad *pShelf, Biquad *pHighPass) noexcept
{
    const double fs = rate;
    if (rate < kLowestBilinearRate) {
        MatchedShelf(fs, pShelf);
    } else {
        const double k = std::tan(kPi * kShelfFrequency / fs);
        const double vh = std::pow(10.0, kShelfGainDb / 20.0);
        const double vb = std::pow(vh, kShelfBandExponent);
        const double a0 = 1.0 + k / kShelfQ + k * k;
        pShelf->b0 = (vh + vb * k / kShelfQ + k * k) / a0;
        pShelf->b1 = 2.0 * (k * k - vh) / a0;
        pShelf->b2 = (vh - vb * k / kShelfQ + k * k) / a0;
        pShelf->a1 = 2.0 * (k * k - 1.0) / a0;
        pShelf->a2 = (1.0 - k / kShelfQ + k * k) / a0;
    }
    {
        auto denominator = [](double at) {
            const double k = std::tan(kPi * kHighPassFrequency / at);
            return 1.0 + k / kHighPassQ + k * k;
        };
        const double k = std::tan(kPi * kHighPassFrequency / fs);
        const double a0 = denominator(fs);
        // The standard's numerator at 48 kHz is 1, -2, 1: the prototype's
        // 1 / a0 times a gain of a0 at 48 kHz (+0.043 dB). Every rate keeps
        // that gain, so that the passband reads alike at every rate (a
        // numerator of 1, -2, 1 everywhere would add 0.26 dB at 8 kHz).
        const double gain = denominator(48000.0) / a0;
        pHighPass->b0 = gain;
        pHighPass->b1 = -2.0 * gain;
        pHighPass->b2 = gain;
        pHighPass->a1 = 2.0 * (k * k - 1.0) / a0;
        pHighPass->a2 = (1.0 - k / kHighPassQ + k * k) / a0;
    }
}

bool CKWeightingFilter::Start(uint32_t rate, unsigned channels) noexcept
{
    m_pState.reset();
    m_nStride = 0;
    const unsigned stride = channels + (channels & 1u);
    m_pState.reset(new (std::nothrow) double[size_t{stride} * kStatePerChannel]);
    if (!m_pState)
        return false;
    m_nStride = stride;
    Design(rate, &m_Shelf, &m_HighPass);
    // The high-pass runs with the numerator 1, -2, 1; its gain goes onto
    // the squares, once a call.
    m_dEnergyGain = m_HighPass.b0 * m_HighPass.b0;
    Reset();
    return true;
}

void CKWeightingFilter::Reset() noexcept
{
    for (size_t i = 0; i < size_t{m_nStride} * kStatePerChannel; ++i)
        m_pState[i] = 0.0;
}

// Direct form I: the feedback's critical path is one multiply and one add a
// sample, so that the two biquads of a channel pair run as two chains that
// overlap. The state lives in registers across the frames of a call.
void CKWeightingFilter::Process(const double *samples, size_t frames, double *sums) noexcept
{
    const size_t stride = m_nStride;
    const Biquad s = m_Shelf;
    const Biquad h = m_HighPass;
#if defined(__SSE2__)
    const __m128d sb0 = _mm_set1_pd(s.b0), sb1 = _mm_set1_pd(s.b1), sb2 = _mm_set1_pd(s.b2);
    const __m128d sa1 = _mm_set1_pd(s.a1), sa2 = _mm_set1_pd(s.a2);
    const __m128d ha1 = _mm_set1_pd(h.a1), ha2 = _mm_set1_pd(h.a2);
    const __m128d gain = _mm_set1_pd(m_dEnergyGain);
    for (size_t pair = 0; pair < stride; pair += 2) {
        double *state = &m_pState[pair * kStatePerChannel];
        __m128d x1 = _mm_loadu_pd(state + 0), x2 = _mm_loadu_pd(state + 2);
        __m128d y1 = _mm_loadu_pd(state + 4), y2 = _mm_loadu_pd(state + 6);
        __m128d z1 = _mm_loadu_pd(state + 8), z2 = _mm_loadu_pd(state + 10);
        __m128d sum = _mm_setzero_pd();
        const double *p = samples + pair;
        for (size_t f = 0; f < frames; ++f, p += stride) {
            const __m128d x = _mm_loadu_pd(p);
            const __m128d fir = _mm_add_pd(_mm_add_pd(_mm_mul_pd(sb0, x), _mm_mul_pd(sb1, x1)),
                                           _mm_sub_pd(_mm_mul_pd(sb2, x2), _mm_mul_pd(sa2, y2)));
            const __m128d y = _mm_sub_pd(fir, _mm_mul_pd(sa1, y1));
            // The high-pass's numerator is 1, -2, 1: y - 2 y1 + y2.
            const __m128d hfir = _mm_sub_pd(_mm_add_pd(_mm_sub_pd(y, _mm_add_pd(y1, y1)), y2),
                                            _mm_mul_pd(ha2, z2));
            const __m128d z = _mm_sub_pd(hfir, _mm_mul_pd(ha1, z1));
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            z2 = z1;
            z1 = z;
            sum = _mm_add_pd(sum, _mm_mul_pd(z, z));
        }
        _mm_storeu_pd(state + 0, x1);
        _mm_storeu_pd(state + 2, x2);
        _mm_storeu_pd(state + 4, y1);
        _mm_storeu_pd(state + 6, y2);
        _mm_storeu_pd(state + 8, z1);
        _mm_storeu_pd(state + 10, z2);
        _mm_storeu_pd(sums + pair, _mm_add_pd(_mm_loadu_pd(sums + pair), _mm_mul_pd(sum, gain)));
    }
#else
    for (size_t c = 0; c < stride; ++c) {
        double *state = &m_pState[(c & ~size_t{1}) * kStatePerChannel + (c & 1)];
        double x1 = state[0], x2 = state[2], y1 = state[4], y2 = state[6], z1 = state[8], z2 = state[10];
        double sum = 0.0;
        const double *p = samples + c;
        for (size_t f = 0; f < frames; ++f, p += stride) {
            const double x = *p;
            const double y = s.b0 * x + s.b1 * x1 + (s.b2 * x2 - s.a2 * y2) - s.a1 * y1;
            const double z = (y - 2.0 * y1 + y2 - h.a2 * z2) - h.a1 * z1;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            z2 = z1;
            z1 = z;
            sum += z * z;
        }
        state[0] = x1;
        state[2] = x2;
        state[4] = y1;
        state[6] = y2;
        state[8] = z1;
        state[10] = z2;
        sums[c] += sum * m_dEnergyGain;
    }
#endif
    (void)h;
}
