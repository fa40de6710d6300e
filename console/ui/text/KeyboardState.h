#pragma once

#include "ui/text/KeyboardWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <utility>

namespace nativeUI
{

// A console's on-screen keyboard window and what it types into or renames.
// Message thread.
struct KeyboardState
{
    std::unique_ptr<KeyboardWindow> window;
    std::unique_ptr<juce::Component> aboveModal; // keeps the window above a modal box it types into; goes before the window
    std::unique_ptr<juce::FocusChangeListener> focusReturn; // gives a typing field its focus back
    juce::Component::SafePointer<juce::TextEditor> target;
    // The box (and its field) the window last stood clear of, and where the
    // box stood then: when either changes, the window moves clear again.
    juce::Component::SafePointer<juce::Component> besideBox;
    juce::Component::SafePointer<juce::TextEditor> besideField;
    std::optional<juce::Rectangle<int>> besideBoxBounds;
    // A new place of that box, and since when it has stood there (ms).
    std::optional<std::pair<juce::Rectangle<int>, double>> boxMovedTo;
    // Where the user left the window's frame, from before the first box it
    // moved clear of (or where the user moved it while boxes were up): every
    // place beside a box is found from there, and it goes back there once
    // no box is in front.
    std::optional<juce::Point<int>> homePosition;
    // Where it was last put beside a box, the frame's corner, and whether
    // the display has had it there since (until then a move of ours may be
    // on its way, and the place it stands is no move of the user's).
    std::optional<juce::Point<int>> besidePosition;
    bool besideReached = false;
    // Whether the keys had a field at the last look; once it has gone, no
    // field takes them (noField) until one the user touched (touched).
    bool hadField = false;
    bool noField = false;
    juce::Component::SafePointer<juce::TextEditor> touched;
    std::optional<double> fingerSeenMs; // a finger last seen down on the window (ms): it does not move for a moment after
    juce::Component::SafePointer<juce::Label> renameLabel;
    bool renameMode = false;
    int renameShownId = -1;
    juce::uint32 renameShownRecalls = 0; // the model's nameRecalls when it was shown
    int dcaToRename = 0;
    bool renamingDca = false;
};

} // namespace nativeUI
