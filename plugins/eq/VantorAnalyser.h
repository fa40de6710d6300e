#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <functional>

// The editor's pre/post spectrum: drains the processor's analyser feed into
// 4096-sample frames and keeps a peak-hold spectrum in dB per FFT bin that
// falls 2 dB per analysed frame. Message thread (the editor's timer).
class VantorAnalyser final
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int numBins = frameSize / 2;
    static constexpr int maxReadsPerTick = 8;
    static constexpr float floorDb = -100.0f;

    using Spectrum = std::array<float, numBins>;
    // Copies up to maxCount pairs into the two buffers; answers how many.
    using Reader = std::function<int (float* pre, float* post, int maxCount)>;

    VantorAnalyser();

    // Up to 8 reads of up to 4096 pairs; every frame completed is analysed at
    // once and the rest waits in the frames. Answers the frames analysed.
    int drain (const Reader& read);

    // Hann window, magnitude transform, peak hold with a 2 dB fall.
    void computeSpectrum (const float* frame, Spectrum& spectrum);

    const Spectrum& getPreSpectrum() const noexcept { return preSpectrumDb; }
    const Spectrum& getPostSpectrum() const noexcept { return postSpectrumDb; }
    int getFrameFill() const noexcept { return frameFill; }

private:
    juce::dsp::FFT fft{fftOrder};
    std::array<float, frameSize> preFrame{}, postFrame{};
    std::array<float, frameSize> preRead{}, postRead{};
    std::array<float, 2 * frameSize> fftBuffer{};
    std::array<float, frameSize> window{};
    Spectrum preSpectrumDb, postSpectrumDb;
    int frameFill = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorAnalyser)
};
