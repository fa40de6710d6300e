/*
 * Shows a scaled screenshot of another component and sends pointer and wheel input back to the
 * native window behind it. A caller sets the source and then calls updateCapture repeatedly; each
 * due step records the source's physical bounds in captureRect before a new image is taken.
 * forwardPointer maps positions in that image back through captureRect, so it needs a valid image
 * and a source that has not moved since. A press picks the target window, its moves and release go
 * to that same window, and releasePointer ends the press early when the source goes or is covered.
 */
#include "ui/plugins/NativePluginMirror.h"

#include <cmath>

namespace nativeUI
{

NativePluginMirror::NativePluginMirror()
{
    clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    setVisible (false);
}

NativePluginMirror::~NativePluginMirror()
{
    // Without this, a mirror destroyed in the middle of a drag would leave the button held down in
    // the plug-in's window.
    releasePointer();
}

void NativePluginMirror::setSource (juce::Component* newSource)
{
    if (newSource != source.getComponent())
    {
        // The held press belongs to a window of the old source, so it ends before the source
        // changes. Zeroing lastCaptureMs below lets the next updateCapture go ahead without
        // waiting out the last interval.
        releasePointer();
        source = newSource;
        dropImage();
        lastCaptureMs = 0.0;
    }

    setVisible (newSource != nullptr);
}

void NativePluginMirror::dropImage()
{
    image = {};
}

juce::Point<int> NativePluginMirror::captureSize (int width, int height, bool remote) noexcept
{
    // The width alone sets the scale, which never enlarges: an 1800 by 1200 source gives 900 by
    // 600 (scale 0.5), or 720 by 480 for the remote mirror (scale 0.4).
    const double scale = juce::jmin (1.0, (remote ? 720.0 : 900.0) / (double)width);
    return {juce::jmax (1, (int)((double)width * scale)), juce::jmax (1, (int)((double)height * scale))};
}

bool NativePluginMirror::sourceIsCovered (NativeScreen::WindowId sourceTop) const
{
    bool covered = false;

    // Every point is probed, so a cover anywhere on the grid is seen.
    for (int i = 0; i < 5; ++i)
    {
        for (int j = 0; j < 5; ++j)
        {
            // The grid runs from the first pixel to the last: for a width of 401 the offsets are
            // 0, 100, 200, 300 and 400. The minus one keeps the last probe inside the rectangle.
            const juce::Point<int> p (captureRect.getX() + (captureRect.getWidth() - 1) * j / 4,
                                      captureRect.getY() + (captureRect.getHeight() - 1) * i / 4);
            const auto top = NativeScreen::topLevelAt (p);

            if (top == 0 || top != sourceTop)
                covered = true;
        }
    }

    return covered;
}

void NativePluginMirror::updateCapture()
{
    const double now = clock();
    // A forwarded pointer event buys 350 ms at the 40 ms rate, so the picture follows a drag; the
    // remote mirror stays at 125 ms.
    const double interval = !remoteMode && liveUntilMs > now ? 40.0 : 125.0;

    if (now - lastCaptureMs < interval)
        return;

    // Stamped before the checks below, so a step that fails also waits a full interval before the
    // next try.
    lastCaptureMs = now;
    auto* src = source.getComponent();

    if (src == nullptr || !src->isShowing() || !(remoteMode || isShowing()))
    {
        dropImage();
        releasePointer();
        repaint();
        return;
    }

    const auto sourceWindow = NativeScreen::windowOf (*src);

    if (sourceWindow == 0)
        return;

    captureRect = NativeScreen::physicalBounds (*src);

    if (captureRect.getWidth() <= 0 || captureRect.getHeight() <= 0)
        return;

    if (sourceIsCovered (NativeScreen::topLevelOf (sourceWindow)))
    {
        // With the image dropped, forwardPointer and forwardWheel refuse input until an uncovered
        // capture succeeds.
        releasePointer();
        dropImage();
        status = pausedText;
        repaint();
        return;
    }

    // No screen connection at all: tried again at the next interval.
    if (!NativeScreen::available())
        return;

    const auto size = captureSize (captureRect.getWidth(), captureRect.getHeight(), remoteMode);
    image = NativeScreen::capture (captureRect, size.x, size.y);
    status = image.isValid() ? liveText : "MIRROR / capture unavailable";
    repaint();
}

juce::Rectangle<float> NativePluginMirror::imageBounds() const
{
    if (!image.isValid())
        return {};

    const auto area = getLocalBounds().toFloat().withTrimmedTop (18.0f);

    if (area.isEmpty())
        return {area.getX(), area.getY(), 0.0f, 0.0f};

    // The smaller ratio keeps the proportions. A 900 by 600 image in a 450 by 418 mirror has 450
    // by 400 left under the status strip, so s is 0.5 and the picture is 450 by 300 at y 68.
    const float s = juce::jmin (area.getWidth() / (float)image.getWidth(), area.getHeight() / (float)image.getHeight());
    const float w = (float)image.getWidth() * s, h = (float)image.getHeight() * s;
    return {area.getCentreX() - w / 2.0f, area.getCentreY() - h / 2.0f, w, h};
}

void NativePluginMirror::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff070a0c));

    if (image.isValid())
        g.drawImage (image, imageBounds());

    g.setColour (juce::Colour (0xff20c7dc));
    g.setFont (11.0f);
    g.drawText (status, juce::Rectangle<int> (0, 0, getWidth(), 18), juce::Justification::centred, false);
}

void NativePluginMirror::releasePointer()
{
    // Sent at the last forwarded point, as no new position is known here. Clearing pressedWindow
    // makes a second call do nothing.
    if (pressedWindow != 0 && NativeScreen::isWindow (pressedWindow))
        NativeScreen::sendPointer (pressedWindow, pressedPoint, NativeScreen::release);

    pressedWindow = 0;
}

void NativePluginMirror::forwardPointer (juce::Point<float> position, int action, bool normalised)
{
    auto* src = source.getComponent();

    if (src == nullptr || !image.isValid() || !src->isShowing())
    {
        releasePointer();
        return;
    }

    auto area = imageBounds();

    // Tested before the normalised area replaces it, so a remote mirror too must be given a size
    // taller than the 18-pixel strip.
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    if (normalised)
        area = {0.0f, 0.0f, 1.0f, 1.0f};

    // Only a press has to start inside the picture; a drag that began there may leave it and still
    // deliver its moves and release.
    if (action == NativeScreen::press &&
        !(position.x >= area.getX() && position.y >= area.getY() && position.x < area.getRight() && position.y < area.getBottom()))
        return;

    // A moved source makes the picture out of date until the next capture.
    if (NativeScreen::physicalBounds (*src) != captureRect)
    {
        releasePointer();
        return;
    }

    // With captureRect at (100, 50) sized 1800 by 1200 and the picture at (0, 68) sized 450 by
    // 300, a touch at (225, 218) lands on (1000, 650). A normalised (0.5, 0.5) gives the same
    // point.
    const juce::Point<int> target (captureRect.getX() + (int)((position.x - area.getX()) * (float)captureRect.getWidth() / area.getWidth()),
                                   captureRect.getY() +
                                       (int)((position.y - area.getY()) * (float)captureRect.getHeight() / area.getHeight()));

    if (action == NativeScreen::press)
    {
        // A press still held is ended first, so at most one window is held down at a time.
        releasePointer();
        const auto sourceWindow = NativeScreen::windowOf (*src);

        if (sourceWindow == 0)
            return;

        // Only a window of the source's own top-level window gets input.
        const auto window = NativeScreen::deepestAt (target);

        if (window == 0 || NativeScreen::topLevelOf (window) != NativeScreen::topLevelOf (sourceWindow))
            return;

        pressedWindow = window;
    }

    // The window may have closed during the drag; its id is then forgotten without sending a
    // release.
    if (pressedWindow == 0 || !NativeScreen::isWindow (pressedWindow))
    {
        pressedWindow = 0;
        return;
    }

    liveUntilMs = clock() + 350.0;
    pressedPoint = target;
    NativeScreen::sendPointer (pressedWindow, target, (NativeScreen::PointerAction)juce::jlimit (0, 2, action));

    if (action == NativeScreen::release)
        pressedWindow = 0;
}

void NativePluginMirror::forwardWheel (int direction)
{
    auto* src = source.getComponent();

    if (src == nullptr || !src->isShowing() || !image.isValid() || captureRect.isEmpty())
        return;

    // The wheel aims at the middle of the last captured rectangle, whatever the pointer position,
    // and leaves a held press alone.
    const juce::Point<int> centre (captureRect.getX() + captureRect.getWidth() / 2, captureRect.getY() + captureRect.getHeight() / 2);
    const auto sourceWindow = NativeScreen::windowOf (*src);
    const auto window = NativeScreen::deepestAt (centre);

    // Only a window under the editor's own top-level window is scrolled.
    if (sourceWindow == 0 || window == 0 || NativeScreen::topLevelOf (window) != NativeScreen::topLevelOf (sourceWindow))
        return;

    NativeScreen::sendWheel (window, centre, direction > 0);
}

void NativePluginMirror::mouseDown (const juce::MouseEvent& e)
{
    forwardPointer (e.position, NativeScreen::press, false);
}

void NativePluginMirror::mouseDrag (const juce::MouseEvent& e)
{
    forwardPointer (e.position, NativeScreen::move, false);
}

void NativePluginMirror::mouseUp (const juce::MouseEvent& e)
{
    forwardPointer (e.position, NativeScreen::release, false);
}

} // namespace nativeUI
