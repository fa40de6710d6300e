#pragma once

#include <juce_graphics/juce_graphics.h>

namespace nativeUI
{

// Where every control of the console sits for a window size, layer and view.
// Pure integer geometry (the top bar's x and width scale with W / 1440); the
// console applies it in resized() and layoutDeck(). Any thread; the console
// calls it on the message thread.
class ConsoleLayout final
{
public:
    enum TopBarControl
    {
        selectedLabel,
        previousStrip,
        nextStrip,
        mixTitle,
        talk,
        clearSolo,
        tap,
        tempo,
        mixer,
        channel,
        show,
        patch,
        audioSetup,
        audioStatus,
        startAudio,
        muteAll,
        keyboard,
        fullSize,
        sendOnFader,
        sendOnFaderDestination,
        sendLinked,
        clearLinked,
        meters,
        mirrorOff,
        remoteLink,
        copyPaste,
        scanVst3,
        numTopBarControls
    };

    static constexpr int numStripPlaces = 17;
    static constexpr int numUserKeys = 16;
    static constexpr int numColumnButtons = 12;
    static constexpr int numDeckButtons = 4;
    static constexpr int numRackButtons = 8;
    static constexpr int numEditorRowButtons = 9;
    static constexpr int stripTop = 94;

    ConsoleLayout (int width, int height, int layer, bool channelView, int deckView) noexcept;

    float scale() const noexcept { return e; }
    int stripAreaWidth() const noexcept { return width - 170; }
    int placeWidth() const noexcept { return stripAreaWidth() / numStripPlaces; }
    bool isOrdinaryLayer() const noexcept;
    // Mixer view, ordinary layer, and this deck view.
    bool showsDeck (int view) const noexcept;
    int deckHeight() const noexcept;
    float editorScale() const noexcept;

    juce::Rectangle<int> topBar (TopBarControl) const noexcept;
    // The top-bar place of a button the console adds by its text, or -1.
    static int topBarControlNamed (const juce::String& name) noexcept;
    bool isTopBarControlShown (TopBarControl) const noexcept;

    juce::Rectangle<int> stripPlace (int place) const noexcept;
    juce::Rectangle<int> dcaPlace (int place, int divisor) const noexcept;
    juce::Rectangle<int> assignPlace (int place) const noexcept;
    int masterX() const noexcept { return stripPlace (16).getX(); }

    juce::Rectangle<int> userKeysButton() const noexcept { return {4, 335, 73, 20}; }
    juce::Rectangle<int> userKey (int n) const noexcept;
    juce::Rectangle<int> columnButton (int j) const noexcept;
    juce::Rectangle<int> deckButton (int i) const noexcept;
    bool showsColumns() const noexcept { return !channelView; }
    bool showsDeckButtons() const noexcept { return !channelView && isOrdinaryLayer(); }

    // Channel view.
    juce::Rectangle<int> editorArea() const noexcept;
    juce::Rectangle<int> largeStrip() const noexcept;
    juce::Rectangle<int> inputPanel() const noexcept;
    juce::Rectangle<int> rackButton (int i) const noexcept;
    static juce::Rectangle<int> editorRowButton (juce::Rectangle<int> editor, int i) noexcept;
    static juce::Rectangle<int> editorSurface (juce::Rectangle<int> editor) noexcept;
    static juce::Rectangle<int> jogButton (juce::Rectangle<int> editor) noexcept;
    static juce::Rectangle<int> jogLabel (juce::Rectangle<int> editor) noexcept;
    static juce::Rectangle<int> jogSlider (juce::Rectangle<int> editor) noexcept;
    juce::Rectangle<int> statusLine() const noexcept { return {8, height - 19, width - 16, 18}; }

    // Decks of the mixer view.
    juce::Rectangle<int> deckBackground() const noexcept;
    juce::Rectangle<int> deckInputPanel() const noexcept { return {82, stripTop, 110, deckHeight()}; }
    juce::Rectangle<int> deckRackButton (int i) const noexcept;
    juce::Rectangle<int> deckEditorArea() const noexcept;
    static juce::Rectangle<int> deckEditorSurface (juce::Rectangle<int> editor) noexcept;

private:
    int scaled (int n) const noexcept { return (int)(e * (float)n); }

    int width, height, layer;
    bool channelView;
    int deckView;
    float e;
};

} // namespace nativeUI
