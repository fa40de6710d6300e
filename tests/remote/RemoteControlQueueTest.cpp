/*
 * Drives the queue that holds a remote client's commands and checks four things: which commands
 * count as continuous, which request bodies yield commands, how accept merges newer positions into
 * waiting ones, and what a full queue does. A parsed body would pass through commandsOfRequest,
 * then accept, then takeAll, but the tests enter at each stage directly with JSON literals. Queue
 * contents are compared as one-line JSON text, so a wrong order fails as surely as a wrong value.
 */
#include "RemoteControlQueue.h"

#include <gtest/gtest.h>

namespace
{
juce::var json (const char* text)
{
    return juce::JSON::parse (juce::String (text));
}

// The text must be a JSON array, because the pointer from getArray is dereferenced unchecked. The
// array is copied out before the temporary var that owns it is destroyed.
juce::Array<juce::var> list (const char* arrayText)
{
    return *json (arrayText).getArray();
}

// Order, member order and number form all show in the text. Expected values are parsed and printed
// through the same JSON call, so spacing in the literals does not matter.
juce::String queueText (const RemoteControlQueue& q)
{
    juce::Array<juce::var> all;

    for (auto& c : q.getCommands())
        all.add (c);

    return juce::JSON::toString (all, true);
}

TEST (RemoteControlQueue, ContinuousCommands)
{
    // Some types are continuous by name alone, while others depend on their members. A guiPointer
    // counts only with action 1, whether written 1 or 1.0. A send counts only when it carries a
    // value and neither "on" nor "pre", even if "pre" is false. Type names are case-sensitive, and
    // an object without a type is not continuous.
    const std::pair<const char*, bool> cases[] = {
        {R"({"type":"fader","kind":"channel","index":0,"value":1})", true},
        {R"({"type":"pan"})", true},
        {R"({"type":"parameter"})", true},
        {R"({"type":"guiPointer","action":1})", true},
        {R"({"type":"guiPointer","action":1.0})", true},
        {R"({"type":"guiPointer","action":0})", false},
        {R"({"type":"guiPointer","action":2})", false},
        {R"({"type":"send","value":3})", true},
        {R"({"type":"send","value":3,"on":true})", false},
        {R"({"type":"send","value":3,"pre":false})", false},
        {R"({"type":"send"})", false},
        {R"({"type":"mute"})", false},
        {R"({"type":"select"})", false},
        {R"({"type":"Fader"})", false},
        {R"({})", false},
    };

    for (auto& [text, continuous] : cases)
        EXPECT_EQ (RemoteControlQueue::isContinuousCommand (json (text)), continuous) << text;
}

TEST (RemoteControlQueue, RequestsMustHoldOneToThirtyTwoObjects)
{
    // One object more than the limit of 32, so the size alone is the reason for the refusal.
    juce::String batchOf33 = "[";

    for (int i = 0; i < 33; ++i)
        batchOf33 << (i > 0 ? "," : "") << "{}";

    batchOf33 << "]";

    // Refusal shows as an empty list, so callers need no separate error value for it.
    EXPECT_EQ (RemoteControlQueue::commandsOfRequest (juce::JSON::parse (batchOf33), true).size(), 0);
    EXPECT_EQ (RemoteControlQueue::commandsOfRequest (json ("[]"), true).size(), 0);
    // One element that is not an object voids the whole batch; the valid {} before it is not kept.
    EXPECT_EQ (RemoteControlQueue::commandsOfRequest (json ("[{},1]"), true).size(), 0);
    // The flag says whether the body has to be an array. A bare object with true yields nothing,
    // and so does an array with false.
    EXPECT_EQ (RemoteControlQueue::commandsOfRequest (json ("{}"), true).size(), 0);
    EXPECT_EQ (RemoteControlQueue::commandsOfRequest (juce::var(), true).size(), 0);
    EXPECT_EQ (RemoteControlQueue::commandsOfRequest (json ("[{}]"), false).size(), 0);
    EXPECT_EQ (RemoteControlQueue::commandsOfRequest (json ("\"x\""), false).size(), 0);
    // With false, a single object becomes a list of one, the same shape a batch gives.
    EXPECT_EQ (RemoteControlQueue::commandsOfRequest (json ("{\"type\":\"x\"}"), false).size(), 1);
    EXPECT_EQ (RemoteControlQueue::commandsOfRequest (json ("[{},{}]"), true).size(), 2);
}

// One merge scenario. The three JSON members are array texts: what waits first, what then arrives,
// and the entire queue afterwards, oldest command first.
struct CoalesceCase
{
    const char* name;
    const char* queued;
    const char* incoming;
    const char* expected;
};

TEST (RemoteControlQueue, CoalescingKeepsOnlyTheNewestPositionWhileNothingElseStandsBetween)
{
    // In the first case channel 0 at 10 and channel 1 at 20 wait, and 30 arrives for channel 0:
    // the 10 is dropped and 30 goes behind the 20, so another fader does not block the merge. A
    // mute in between does, since moving the position across it would change their order. A
    // missing slot equals slot 0 but not slot 3. The index written 2.0 in the expected text shows
    // that the newer command itself survives, not the old one with its value changed.
    const CoalesceCase cases[] = {
        {"newer position moves to the end",
         R"([{"type":"fader","kind":"channel","index":0,"value":10},{"type":"fader","kind":"channel","index":1,"value":20}])",
         R"([{"type":"fader","kind":"channel","index":0,"value":30}])",
         R"([{"type":"fader","kind":"channel","index":1,"value":20},{"type":"fader","kind":"channel","index":0,"value":30}])"},
        {"a mute between keeps both",
         R"([{"type":"fader","kind":"channel","index":0,"value":10},{"type":"mute","kind":"channel","index":3}])",
         R"([{"type":"fader","kind":"channel","index":0,"value":30}])",
         R"([{"type":"fader","kind":"channel","index":0,"value":10},{"type":"mute","kind":"channel","index":3},{"type":"fader","kind":"channel","index":0,"value":30}])"},
        {"three positions in one batch leave the last", "[]",
         R"([{"type":"fader","kind":"bus","index":2,"value":1},{"type":"fader","kind":"bus","index":2,"value":2},{"type":"fader","kind":"bus","index":2,"value":3}])",
         R"([{"type":"fader","kind":"bus","index":2,"value":3}])"},
        {"numbers compare by value", R"([{"type":"pan","kind":"channel","index":2,"value":1}])",
         R"([{"type":"pan","kind":"channel","index":2.0,"value":5}])", R"([{"type":"pan","kind":"channel","index":2.0,"value":5}])"},
        {"missing member matches a queued zero", R"([{"type":"parameter","kind":"channel","index":0,"slot":0,"value":1}])",
         R"([{"type":"parameter","kind":"channel","index":0,"value":2}])",
         R"([{"type":"parameter","kind":"channel","index":0,"value":2}])"},
        {"a queued missing member does not match a new non-zero", R"([{"type":"parameter","kind":"channel","index":0,"value":1}])",
         R"([{"type":"parameter","kind":"channel","index":0,"slot":3,"value":2}])",
         R"([{"type":"parameter","kind":"channel","index":0,"value":1},{"type":"parameter","kind":"channel","index":0,"slot":3,"value":2}])"},
        {"send with on never coalesces", R"([{"type":"send","kind":"channel","index":0,"route":1,"value":1,"on":true}])",
         R"([{"type":"send","kind":"channel","index":0,"route":1,"value":2,"on":true}])",
         R"([{"type":"send","kind":"channel","index":0,"route":1,"value":1,"on":true},{"type":"send","kind":"channel","index":0,"route":1,"value":2,"on":true}])"},
        {"send level replaces a waiting one", R"([{"type":"send","kind":"channel","index":0,"route":1,"bank":0,"value":1}])",
         R"([{"type":"send","kind":"channel","index":0,"route":1,"bank":0,"value":2}])",
         R"([{"type":"send","kind":"channel","index":0,"route":1,"bank":0,"value":2}])"},
        {"pointer moves coalesce per owner and generation",
         R"([{"type":"guiPointer","owner":"a","generation":1,"action":1,"x":0.1},{"type":"guiPointer","owner":"b","generation":1,"action":1,"x":0.2}])",
         R"([{"type":"guiPointer","owner":"a","generation":1,"action":1,"x":0.3}])",
         R"([{"type":"guiPointer","owner":"b","generation":1,"action":1,"x":0.2},{"type":"guiPointer","owner":"a","generation":1,"action":1,"x":0.3}])"},
        {"presses are kept", R"([{"type":"guiPointer","owner":"a","generation":1,"action":0}])",
         R"([{"type":"guiPointer","owner":"a","generation":1,"action":0}])",
         R"([{"type":"guiPointer","owner":"a","generation":1,"action":0},{"type":"guiPointer","owner":"a","generation":1,"action":0}])"},
    };

    for (auto& c : cases)
    {
        // A fresh queue for each case, so commands left from one cannot merge with those of the
        // next.
        RemoteControlQueue q;
        // The starting commands pass through accept too, so a case must not list ones that would
        // merge with each other.
        ASSERT_TRUE (q.accept (list (c.queued)));
        ASSERT_TRUE (q.accept (list (c.incoming))) << c.name;
        EXPECT_EQ (queueText (q), juce::JSON::toString (json (c.expected), true)) << c.name;
    }
}

TEST (RemoteControlQueue, AFullQueueRefusesTheWholeRequestAndStaysAsItWas)
{
    RemoteControlQueue q;

    // Indexes repeat after 48, but each command has its own bank, so none merges and 128 really
    // wait. The last two, i = 126 and 127, get indexes 30 and 31, which the replacements below
    // have to match.
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (q.accept ({json (("{\"type\":\"fader\",\"kind\":\"channel\",\"index\":" + juce::String (i % 48) +
                                       ",\"bank\":" + juce::String (i) + ",\"value\":1}")
                                          .toRawUTF8())}));

    const auto before = queueText (q);

    // Every command replaces a waiting one: accepted, still 128.
    EXPECT_TRUE (q.accept (list (R"([{"type":"fader","kind":"channel","index":31,"bank":127,"value":9},
                                    {"type":"fader","kind":"channel","index":30,"bank":126,"value":9}])")));
    // Room is judged after merging: two commands leave and two enter.
    EXPECT_EQ (q.size(), 128u);

    const auto afterReplace = queueText (q);
    // Makes sure the replacement changed the text; otherwise the comparison after the refusal
    // would prove little.
    EXPECT_NE (afterReplace, before);

    // One replacement plus one new command: refused, the replacement undone too.
    EXPECT_FALSE (q.accept (list (R"([{"type":"fader","kind":"channel","index":31,"bank":127,"value":10},{"type":"mute"}])")));
    // The mute would have been the 129th command. The fader of bank 127 still holds 9, not 10, in
    // its old place.
    EXPECT_EQ (queueText (q), afterReplace);

    const auto taken = q.takeAll();
    EXPECT_EQ (taken.size(), 128u);
    EXPECT_EQ (q.size(), 0u);
    EXPECT_EQ ((int)taken.front()["bank"], 0);
    // The replacements moved to the end in request order, bank 127 and then 126, while bank 0
    // stayed at the front.
    EXPECT_EQ ((int)taken.back()["bank"], 126);
}
} // namespace
