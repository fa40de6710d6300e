/*
 * Checks decodeOscMessage on datagrams assembled from pieces: padded makes a terminated, aligned
 * OSC string, word a big-endian 32-bit value, and bytes joins them into the buffer that decode
 * passes on as pointer and length. Two tests feed well-formed messages, with and without
 * arguments, and look at the parsed values. The last walks a table of broken datagrams and expects
 * an empty optional for each.
 */
#include "headamp/OscMessageDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Bytes written out by hand, so the decoder is checked against the OSC
// layout itself rather than against another encoder.
std::vector<uint8_t> bytes (std::initializer_list<std::string> parts)
{
    std::vector<uint8_t> out;

    for (const auto& part : parts)
        out.insert (out.end(), part.begin(), part.end());

    return out;
}

// The terminator goes in before the size is tested, so a text whose length is already a multiple
// of four still gets one: "LCL" fills 4 bytes, ",ifsb" fills 8, and the 12 characters of
// "/io/in/A/5/g" fill 16.
std::string padded (const std::string& text)
{
    std::string out = text;
    out.push_back ('\0');

    while (out.size() % 4 != 0)
        out.push_back ('\0');

    return out;
}

// Most significant byte first, as OSC orders it: 0x42360000 gives 42 36 00 00. The string is built
// from a list of chars, so zero bytes are kept instead of ending it.
std::string word (uint32_t value)
{
    return {char (value >> 24), char ((value >> 16) & 0xff), char ((value >> 8) & 0xff), char (value & 0xff)};
}

std::optional<juce::OSCMessage> decode (const std::vector<uint8_t>& data)
{
    return decodeOscMessage (data.data(), data.size());
}
} // namespace

TEST (OscMessageDecoder, ReadsIntegerFloatStringAndBlobArguments)
{
    // 45.5f is 0x42360000; -7 as int32 is 0xfffffff9.
    const auto data = bytes ({padded ("/io/in/A/5/g"), padded (",ifsb"), word (0xfffffff9u), word (0x42360000u), padded ("LCL"), word (3),
                              std::string ("xyz\0", 4)});
    const auto message = decode (data);

    ASSERT_TRUE (message.has_value());
    EXPECT_EQ (message->getAddressPattern().toString(), "/io/in/A/5/g");
    ASSERT_EQ (message->size(), 4);
    ASSERT_TRUE ((*message)[0].isInt32());
    EXPECT_EQ ((*message)[0].getInt32(), -7);
    ASSERT_TRUE ((*message)[1].isFloat32());
    EXPECT_EQ ((*message)[1].getFloat32(), 45.5f);
    EXPECT_EQ ((*message)[2].getString(), "LCL");
    // The declared length counts, not the four bytes that the padded blob takes in the datagram.
    EXPECT_EQ ((*message)[3].getBlob().getSize(), 3u);
}

TEST (OscMessageDecoder, AcceptsMessagesWithoutArguments)
{
    // A lone comma is a tag string without tags; the other datagram ends right after its address.
    // Both must give a message, not a refusal.
    const auto withTags = decode (bytes ({padded ("/io/out/USB/3/grp"), padded (",")}));
    const auto withoutTags = decode (bytes ({padded ("/io/out/USB/3/grp")}));

    ASSERT_TRUE (withTags.has_value());
    ASSERT_TRUE (withoutTags.has_value());
    EXPECT_TRUE (withTags->isEmpty());
    EXPECT_TRUE (withoutTags->isEmpty());
}

TEST (OscMessageDecoder, RefusesMalformedDatagrams)
{
    // The blob length 0xfffffffd is the overflow case: rounded up to a multiple of four in 32 bits
    // it wraps to 0 and would seem to fit. In the UTF-8 row, 0xc3 opens a two-byte sequence that
    // 0x28 cannot continue.
    const struct
    {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"empty datagram", {}},
        {"size not a multiple of four", bytes ({padded ("/a"), padded (",i"), std::string ("\0\0\0", 3)})},
        {"address without terminator", bytes ({std::string ("/abc")})},
        {"address without leading slash", bytes ({padded ("abc"), padded (",")})},
        {"address with a blank", bytes ({padded ("/a b"), padded (",")})},
        {"bundle", bytes ({padded ("#bundle"), word (0), word (1)})},
        {"type tags without comma", bytes ({padded ("/a"), padded ("i"), word (1)})},
        {"integer cut short", bytes ({padded ("/a"), padded (",ii"), word (1)})},
        {"string without terminator", bytes ({padded ("/a"), padded (",s"), std::string ("abcd")})},
        {"blob longer than the datagram", bytes ({padded ("/a"), padded (",b"), word (64), word (0)})},
        {"blob length near 2^32", bytes ({padded ("/a"), padded (",b"), word (0xfffffffdu), word (0)})},
        {"unsupported type tag", bytes ({padded ("/a"), padded (",d"), word (0), word (0)})},
        {"bytes after the last argument", bytes ({padded ("/a"), padded (",i"), word (1), word (2)})},
        {"invalid UTF-8 in a string", bytes ({padded ("/a"), padded (",s"), padded ("\xc3\x28")})},
    };

    for (const auto& c : cases)
        EXPECT_FALSE (decode (c.data).has_value()) << c.what;
}
