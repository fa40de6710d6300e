/*
 * Packs a picture as Base64 JPEG into its metadata, publishes the JSON text under the caller's
 * generation, then clears the server's busy mark.
 */
#include "ui/remote/RemoteFrameEncoder.h"

#include "remote/RemoteControlServer.h"

namespace nativeUI
{

juce::String RemoteFrameEncoder::frameText (const juce::Image& image, const juce::var& metadata)
{
    // Without a valid image the metadata is still sent, with no new "image" set.
    if (image.isValid())
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (jpegQuality);
        juce::MemoryOutputStream bytes;

        if (jpeg.writeImageToStream (image, bytes) && bytes.getDataSize() > 0)
            if (auto* object = metadata.getDynamicObject())
                object->setProperty ("image", juce::Base64::toBase64 (bytes.getData(), bytes.getDataSize()));
    }

    return juce::JSON::toString (metadata, true, 15);
}

void RemoteFrameEncoder::run (RemoteControlServer& server, const juce::Image& image, const juce::var& metadata, juce::uint64 generation)
{
    server.publishFrameText (frameText (image, metadata), generation);
    // Comes last, so the mark stays set until the frame was handed over.
    server.exchangeEncoderBusy (false);
}

} // namespace nativeUI
