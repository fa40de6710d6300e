/*
 * Turns a datagram's bytes into a JUCE OSC message in one forward pass. decodeOscMessage reads the
 * address, then the tag string, then takes one argument from the payload for each tag, so tags and
 * arguments must stay in step. Reader holds the cursor and does the bounds checks. A read that
 * would run past the end answers empty, and decodeOscMessage then drops the whole message rather
 * than return part of it.
 */
#include "OscMessageDecoder.h"

#include <cstdint>
#include <cstring>

namespace
{
// A cursor over borrowed bytes, which must outlive it. Position never passes size, so size -
// position cannot wrap, and every read moves it by a multiple of 4.
class Reader
{
public:
    Reader (const void* d, size_t s) : data (static_cast<const uint8_t*> (d)), size (s) {}

    bool atEnd() const noexcept { return position == size; }

    // A NUL-terminated string padded to a multiple of 4 bytes.
    std::optional<juce::String> readString()
    {
        const auto* start = data + position;
        // With no bytes left the search covers nothing and answers null.
        const auto* end = static_cast<const uint8_t*> (std::memchr (start, 0, size - position));

        if (end == nullptr)
            return {};

        const auto length = static_cast<size_t> (end - start);

        // The terminator counts before padding: "abc" takes 4 bytes, "abcd" takes 8.
        if (!skip (padded (length + 1)))
            return {};

        const auto* text = reinterpret_cast<const char*> (start);

        if (!juce::CharPointer_UTF8::isValidString (text, (int)length))
            return {};

        return juce::String::fromUTF8 (text, (int)length);
    }

    std::optional<uint32_t> readWord()
    {
        if (size - position < 4)
            return {};

        const auto* p = data + position;
        position += 4;
        return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]);
    }

    std::optional<juce::MemoryBlock> readBlob()
    {
        const auto length = readWord();

        // The cap keeps the rounding in padded from wrapping where size_t has 32 bits: a length of
        // 0xffffffff would round to 0 and pass the bounds check.
        if (!length || *length > 0x7fffffffu)
            return {};

        const auto* start = data + position;

        if (!skip (padded (*length)))
            return {};

        return juce::MemoryBlock (start, *length);
    }

private:
    static size_t padded (size_t length) noexcept { return (length + 3) & ~size_t (3); }

    bool skip (size_t bytes) noexcept
    {
        // Compared with what is left, because position + bytes could overflow.
        if (bytes > size - position)
            return false;

        position += bytes;
        return true;
    }

    const uint8_t* data;
    size_t size;
    size_t position = 0;
};
} // namespace

std::optional<juce::OSCMessage> decodeOscMessage (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size % 4 != 0)
        return {};

    Reader reader (data, size);
    const auto address = reader.readString();

    if (!address || !address->startsWithChar ('/'))
        return {};

    try
    {
        juce::OSCMessage message{juce::OSCAddressPattern (*address)};

        // Old senders may leave out the type tags of a message without arguments.
        if (reader.atEnd())
            return message;

        const auto tags = reader.readString();

        if (!tags || !tags->startsWithChar (','))
            return {};

        // A lone "," has no tags, so the loop is skipped and the payload must end right there.
        for (auto tag = tags->getCharPointer() + 1; !tag.isEmpty(); ++tag)
        {
            switch (*tag)
            {
            case 'i':
            {
                const auto word = reader.readWord();

                if (!word)
                    return {};

                message.addInt32 (static_cast<int32_t> (*word));
                break;
            }
            case 'f':
            {
                const auto word = reader.readWord();

                if (!word)
                    return {};

                float value;
                const uint32_t bits = *word;
                // Copies the bit pattern where a cast would convert the number: 0x3f800000 becomes
                // 1.0f, not 1065353216.
                std::memcpy (&value, &bits, sizeof (value));
                message.addFloat32 (value);
                break;
            }
            case 's':
            {
                const auto text = reader.readString();

                if (!text)
                    return {};

                message.addString (*text);
                break;
            }
            case 'b':
            {
                const auto blob = reader.readBlob();

                if (!blob)
                    return {};

                message.addBlob (*blob);
                break;
            }
            default:
                return {};
            }
        }

        if (!reader.atEnd())
            return {};

        return message;
    }
    catch (const juce::OSCException&)
    {
        return {};
    }
}
