/*
 * Turns the byte arrays linked into the program into JUCE strings. Each is decoded at its first
 * request and kept until the process ends, so callers may hold the returned reference.
 */
#include "RemotePageResources.h"

#include <cstddef>

// Byte arrays generated from console/remote/web at build time.
namespace RemotePageData
{
extern const unsigned char page[];
extern const std::size_t pageSize;
extern const unsigned char manifest[];
extern const std::size_t manifestSize;
extern const unsigned char logo[];
extern const std::size_t logoSize;
} // namespace RemotePageData

namespace
{
juce::String textOf (const unsigned char* bytes, std::size_t size)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), static_cast<int> (size));
}
} // namespace

namespace RemotePageResources
{
const juce::String& page()
{
    // C++ runs this initialiser once even when several threads arrive together; the others wait
    // for it.
    static const auto text = textOf (RemotePageData::page, RemotePageData::pageSize);
    return text;
}

const juce::String& manifest()
{
    static const auto text = textOf (RemotePageData::manifest, RemotePageData::manifestSize);
    return text;
}

const juce::String& logo()
{
    static const auto text = textOf (RemotePageData::logo, RemotePageData::logoSize);
    return text;
}
} // namespace RemotePageResources
