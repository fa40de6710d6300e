/*
 * Collects sample pairs into back-to-back frames without overlap and turns each full frame into
 * two decibel spectra, one before and one after processing. Both frames share one fill position,
 * which carries over between calls.
 */
#include "VantorAnalyser.h"

#include <cmath>
#include <numbers>

VantorAnalyser::VantorAnalyser()
{
    for (int j = 0; j < frameSize; ++j)
        window[(size_t)j] = (float)(0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * j / frameSize));

    preSpectrumDb.fill (floorDb);
    postSpectrumDb.fill (floorDb);
}

int VantorAnalyser::drain (const Reader& read)
{
    int analysed = 0;

    for (int r = 0; r < maxReadsPerTick; ++r)
    {
        const auto count = read (preRead.data(), postRead.data(), frameSize);

        // An empty feed ends the tick early; the read limit bounds the work when the feed is far
        // ahead.
        if (count <= 0)
            break;

        for (int i = 0; i < count; ++i)
        {
            preFrame[(size_t)frameFill] = preRead[(size_t)i];
            postFrame[(size_t)frameFill] = postRead[(size_t)i];

            if (++frameFill == frameSize)
            {
                computeSpectrum (preFrame.data(), preSpectrumDb);
                computeSpectrum (postFrame.data(), postSpectrumDb);
                frameFill = 0;
                ++analysed;
            }
        }
    }

    return analysed;
}

void VantorAnalyser::computeSpectrum (const float* frame, Spectrum& spectrum)
{
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);

    for (int j = 0; j < frameSize; ++j)
        fftBuffer[(size_t)j] = window[(size_t)j] * frame[j];

    fft.performFrequencyOnlyForwardTransform (fftBuffer.data());

    for (int n = 0; n < numBins; ++n)
    {
        // A full-scale sine centred on a bin reaches 4096 / 2 times the window's mean of 0.5,
        // which is 1024, so it reads 0 dB. The 1e-9 minimum keeps silence at -180 dB instead of
        // minus infinity.
        const auto level = 20.0f * std::log10 (std::max (fftBuffer[(size_t)n] / 1024.0f, 1e-9f));
        spectrum[(size_t)n] = std::max (spectrum[(size_t)n] - 2.0f, level);
    }
}
