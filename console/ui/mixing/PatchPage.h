#pragma once

#include "ui/console/Console.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <set>

namespace nativeUI
{

// The crosspoint matrix "PATCH / USB I/O": USB inputs to channels, one source
// per physical output, and the phones pair. Every touch goes straight to the
// console's model and engine; the rows are rebuilt from the model on every
// paint and hit, so nothing here can go stale. Message thread only.
class Console::PatchPage final : public juce::Component
{
public:
    enum Mode
    {
        inputMode = 0,
        directMode,
        groupMode,
        busMode,
        matrixMode,
        masterMode,
        fxMode,
        recordMode,
        phonesMode,
        numModes
    };

    static constexpr int labelWidth = 190;
    static constexpr int headerHeight = 28;
    static constexpr int cellPitch = 26;
    static constexpr int numColumns = 48;

    // The crosspoint grid; its label column and header row stay in view while it scrolls.
    class Grid final : public juce::Component
    {
    public:
        explicit Grid (PatchPage& page);

        // Rows of the current mode; for output modes the number is the list position.
        std::vector<SendTarget> rows() const;
        bool isAssigned (int row, int column) const;
        void assign (int row, int column);
        void sweepCell (int row, int column);
        // The crosspoint under a grid position, or none on the fixed labels or outside.
        std::optional<std::pair<int, int>> cellAt (juce::Point<int> position) const;
        std::optional<std::pair<int, int>> cellAt (const juce::MouseEvent&) const;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;

    private:
        void handle (const juce::MouseEvent&);

        PatchPage& page;
        std::set<int> touched;
        bool dragging = false;
        bool sweepTarget = true;
    };

    // Repaints the grid when it scrolls, so its fixed headers follow.
    class PatchViewport final : public juce::Viewport
    {
    public:
        explicit PatchViewport (Grid& g) : grid (g) {}
        void visibleAreaChanged (const juce::Rectangle<int>&) override { grid.repaint(); }

    private:
        Grid& grid;
    };

    explicit PatchPage (Console& console);
    ~PatchPage() override;

    int getMode() const noexcept { return mode; }
    void setMode (int newMode);
    int getSelectedColumn() const noexcept { return selectedColumn; }
    void clearSelected();

    Grid& getGrid() noexcept { return grid; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::TextButton& modeButton (int m) { return *modeButtons[m]; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    Console& console;
    int mode = inputMode;
    int selectedColumn = 0;
    Grid grid{*this};
    PatchViewport viewport{grid};
    juce::OwnedArray<juce::TextButton> modeButtons;
    juce::TextButton clearButton{"CLEAR SELECTED"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchPage)
};

} // namespace nativeUI
