// The rack clipboard against the project's test bundles: what each COPY and
// PASTE shows in each state, rack and send paste between strip kinds, a paste
// whose fifth plug-in fails, and the copy of a rack to a linked partner.

#include "ConsoleRackFixture.h"

#include "engine/PatchNumbering.h"
#include "engine/RackSlotRecords.h"
#include "engine/StereoParameterLinks.h"

using velktest::ConsoleRacks;
namespace ids = nativeUI::StripIds;

namespace
{
// The tests drive the console as a user would: choose a strip and slot, run an operation, read
// what was shown, answer the question and wait. The helpers hold no state of their own; they work
// on the console, its model `m` and the recorded dialogs that come with the fixture.
class ConsoleClipboard : public ConsoleRacks
{
protected:
    // Gain is the plug-in's first parameter, read as JUCE's normalised 0 to 1 value, so the
    // numbers in the tests are not decibels.
    static float gainOf (const std::shared_ptr<juce::AudioPluginInstance>& p) { return p->getParameters()[0]->getValue(); }
    static void setGain (const std::shared_ptr<juce::AudioPluginInstance>& p, float v) { p->getParameters()[0]->setValueNotifyingHost (v); }

    // Writes the selection straight into the model. Both numbers are zero-based while the texts
    // count from one, so `select (2, 1)` gives "slot 2" in a message.
    void select (int stripId, int s)
    {
        m.selectedStrip = stripId;
        m.selectedSlot = s;
    }

    // What the operation showed: a box ("title: message") or the status line.
    juce::String shown()
    {
        // A recorded box wins over the status line, so a box left from an earlier step would hide
        // a newer status text. Clear the requests before the operation whose text is to be read.
        if (!dialogs.requests.empty())
            return dialogs.requests.back().title + ": " + dialogs.requests.back().message;
        return console.getStatusLabel().getText();
    }

    // Clears both sources that `shown()` reads, and drops unanswered questions so that a later
    // answer cannot start an old paste.
    void forgetShown()
    {
        dialogs.requests.clear();
        dialogs.pending.clear();
        console.setStatus ({});
    }

    // Answers the newest question with YES and waits for the job to end,
    // checking that the console is locked meanwhile.
    void answerYesAndWait()
    {
        // A failed ASSERT here leaves only this helper, not the calling test, which then carries
        // on with its own checks.
        ASSERT_FALSE (dialogs.pending.empty());
        dialogs.answer (1);
        // The question itself is dropped before the wait. Whatever `shown()` returns afterwards,
        // an error box or the closing status, therefore came from the job.
        dialogs.requests.clear();
        // Checked before any messages are pumped, so answering must itself have raised the busy
        // flag and locked the console.
        EXPECT_TRUE (m.rackBusy);
        EXPECT_FALSE (console.isEnabled()) << "console locked while the paste runs";
        // The time limit turns a job that does not end into a test failure instead of a hang.
        ASSERT_TRUE (velktest::pumpUntil ([&] { return !m.rackBusy; }, 15000));
        EXPECT_TRUE (console.isEnabled());
    }
};
} // namespace

TEST_F (ConsoleClipboard, eachOperationShowsItsTextInEachState)
{
    // The channel and the bus both get a plug-in at index 1, so the change of strip kind can be
    // tested with a filled slot. Index 3 stays empty for the empty-slot row.
    loadAndWait (2, 1, "VelkTestGain");
    loadAndWait (ids::firstBus, 1, "VelkTestGain");
    const auto ch = m.strips[2].name, bus = m.strips[ids::firstBus].name;
    const juce::String wait = "Native session: Tunggu scan/load selesai sebelum copy/paste.";
    const juce::String pasteChannel =
        "Paste: Ganti processing, fader, mute, sends dan rack target? Nama serta patch USB target dipertahankan.";
    const juce::String pastePreset = "Paste: Ganti plugin dan preset pada slot target?";

    using Op = void (nativeUI::Console::*)();
    // The pointer type fixes the signature to no arguments and no result; if the names are
    // overloaded, it also selects that overload.
    const Op copyChannel = &nativeUI::Console::copyChannel, copyPreset = &nativeUI::Console::copyPreset;
    // The position here is the column in `Case::texts`. Indexes 0 to 3 are copies and 4 to 7 are
    // pastes, and the skip in the loop below depends on that split.
    const std::function<void()> ops[] = {[&] { (console.*copyChannel)(); },      [&] { (console.*copyPreset)(); },
                                         [&] { console.copyPlugin(); },          [&] { console.copyRack(); },
                                         [&] { console.pasteClipboard (true); }, [&] { console.pasteClipboard (false); },
                                         [&] { console.pastePluginState(); },    [&] { console.pasteRackState(); }};

    // Each state changes one thing from `ready`: a busy flag, a scan flag, the selected slot, the
    // selected strip, or clipboards that are left empty.
    enum State
    {
        ready,
        busy,
        scanning,
        emptySlot,
        otherKind,
        nothingCopied
    };

    struct Case
    {
        State state;
        // An empty text means that the operation must show nothing at all, neither a box nor a
        // status. The first four texts of `nothingCopied` are placeholders and are not compared.
        juce::String texts[8];
    };

    // The two wait states differ. A busy rack silences the plug-in and rack operations, while
    // during a scan COPY RACK still copies and PASTE RACK still asks; only the plug-in pair stays
    // silent.
    const Case cases[] = {
        {ready,
         {"Channel tersalin: " + ch, "Preset slot 2 tersalin", "Plugin + parameter tersalin dari slot 2", "Rack + send tersalin: " + ch,
          pasteChannel, pastePreset, "Paste plugin: Ganti plugin slot 2 pada " + ch + "?",
          "Paste rack: Ganti rack dan send pada " + ch + "?"}},
        {busy, {wait, wait, "", "", wait, wait, "", ""}},
        {scanning, {wait, wait, "", "Rack + send tersalin: " + ch, wait, wait, "", "Paste rack: Ganti rack dan send pada " + ch + "?"}},
        {emptySlot,
         {"Channel tersalin: " + ch, "Native session: Slot kosong tidak memiliki preset.", "Slot kosong: pilih plugin yang akan disalin.",
          "Rack + send tersalin: " + ch, pasteChannel, pastePreset, "Paste plugin: Ganti plugin slot 4 pada " + ch + "?",
          "Paste rack: Ganti rack dan send pada " + ch + "?"}},
        {otherKind,
         {"Channel tersalin: " + bus, "Preset slot 2 tersalin", "Plugin + parameter tersalin dari slot 2", "Rack + send tersalin: " + bus,
          "Native session: Copy channel dengan jenis yang sama dahulu (input ke input, bus ke bus, dan seterusnya).", pastePreset,
          "Paste plugin: Ganti plugin slot 2 pada " + bus + "?", "Paste rack: Ganti rack dan send pada " + bus + "?"}},
        {nothingCopied,
         {"", "", "", "", "Native session: Copy channel dengan jenis yang sama dahulu (input ke input, bus ke bus, dan seterusnya).",
          "Native session: Copy preset terlebih dahulu.", "COPY PLUGIN terlebih dahulu.", "Native session: Copy rack terlebih dahulu."}},
    };

    for (const auto& c : cases)
    {
        for (int op = 0; op < 8; ++op)
        {
            // Every clipboard filled from channel 3 slot 2, then the state.
            m.clipboards = {};

            if (c.state != nothingCopied)
            {
                // Filling happens with both flags down, because the channel and preset copies are
                // refused while a job or scan runs. The state is applied only afterwards.
                select (2, 1);
                console.copyChannel();
                console.copyPreset();
                console.copyPlugin();
                console.copyRack();
            }

            select (c.state == otherKind ? ids::firstBus : 2, c.state == emptySlot ? 3 : 1);
            m.rackBusy = c.state == busy;
            m.scanBusy = c.state == scanning;
            // The copies above leave their own status text, which must go before the operation
            // under test runs.
            forgetShown();

            if (c.state == nothingCopied && op < 4)
                continue; // the copies are the ready row's

            ops[op]();
            EXPECT_EQ (shown(), c.texts[op]) << "state " << (int)c.state << " operation " << op;
            // Lowered again so that the next round can fill its clipboards. The paste questions
            // stay unanswered, so no job is started by this table.
            m.rackBusy = m.scanBusy = false;
        }
    }
}

// The bus has plug-ins at indexes 0 and 2 with a gap between them. The gap must survive the paste,
// and of the sends only those with a matching destination on the group may change.
TEST_F (ConsoleClipboard, pasteRackFromABusOntoAGroupAppliesOnlyTheSendsTheGroupHas)
{
    const int bus = ids::firstBus, group = ids::firstGroup;
    loadAndWait (bus, 0, "VelkTestGain");
    loadAndWait (bus, 2, "VelkTestGain");
    setGain (slot (bus, 0), 0.2f);
    setGain (slot (bus, 2), 0.8f);
    console.setSlotBypass (bus, 2, true);
    console.setSend (bus, 3, {-6.0f, true, false}); // MATRIX 4

    select (bus, 0);
    console.copyRack();

    // The clipboard is a copy: later changes of the source do not reach it.
    console.setSend (bus, 3, {-30.0f, false, false});
    // If the clipboard referred to the live plug-in, the group would receive 0.1 instead of the
    // 0.8 set before the copy.
    setGain (slot (bus, 2), 0.1f);

    console.setSend (group, 0, {-20.0f, true, false}); // BUS 1, which buses do not send to
    // The selected slot has no influence on a rack paste: index 5 is selected, yet the plug-ins
    // are expected at 0 and 2.
    select (group, 5);
    console.pasteRackState();
    answerYesAndWait();

    ASSERT_NE (slot (group, 0), nullptr);
    ASSERT_NE (slot (group, 2), nullptr);
    EXPECT_EQ (slot (group, 1), nullptr);
    EXPECT_NEAR (gainOf (slot (group, 0)), 0.2f, 1e-4f);
    EXPECT_NEAR (gainOf (slot (group, 2)), 0.8f, 1e-4f);
    // Bypass is held twice, in the console's model and in the engine's flags, so both are checked.
    EXPECT_TRUE (m.strips[group].bypass[2]);
    EXPECT_TRUE (engine().rackSlotBypass[rackIndexForStrip ("group", 0)][2].load());
    EXPECT_FALSE (m.strips[group].bypass[0]);

    // A send's index is its position in the target list of its own strip kind. MATRIX 4 is index 3
    // on the bus, so its place on the group is looked up rather than assumed.
    const auto targets = console.sendTargets (group);
    const auto matrix4 = (size_t)nativeUI::findSource (targets, "matrix", 3);
    EXPECT_EQ (m.sends[group][matrix4].db, -6.0f);
    EXPECT_TRUE (m.sends[group][matrix4].on);
    EXPECT_EQ (m.sends[group][0].db, -20.0f) << "a destination the copy has no entry for keeps its send";
    EXPECT_TRUE (m.sends[group][0].on);
}

TEST_F (ConsoleClipboard, aFailingFifthPluginChangesNothingAndShowsTheError)
{
    // The plug-in is put on the known list so that the paste gets past the lookup and fails on its
    // layout, not with "Plugin missing from scan list".
    const auto quadId = racktest::addToKnownList (engine(), "VelkTestQuad");
    const int source = ids::firstBus + 1, target = 6;

    // Fills indexes 0 to 4, giving four records that can load before the fifth, at index 4, fails.
    for (int k = 0; k < 5; ++k)
        loadAndWait (source, k, "VelkTestGain");

    // The target gets its own plug-in, gain, bypass, send and fader value, so that a paste applied
    // only in part would show up in at least one of them.
    loadAndWait (target, 1, "VelkTestGain");
    setGain (slot (target, 1), 0.3f);
    console.setSlotBypass (target, 1, true);
    console.setSend (target, 8, {-12.0f, true, true}); // BUS 1
    m.strips[target].fader = 40.0f;

    // A rack whose fifth record names a plug-in the engine refuses.
    auto withFailingFifth = [&] (juce::var records)
    {
        // The record is a reference-counted object, and copying a `juce::var` shares it, so the id
        // is changed in place.
        records[4].getDynamicObject()->setProperty ("id", quadId);
        return records;
    };

    struct Case
    {
        const char* name;
        std::function<void()> fillAndPaste;
        // The rack paste ends its prefix with a colon and the other two with a full stop; the
        // comparison is exact.
        juce::String prefix;
    };

    const Case cases[] = {
        {"PASTE RACK",
         [&]
         {
             select (source, 0);
             console.copyRack();
             m.clipboards.rack = withFailingFifth (m.clipboards.rack);
             select (target, 0);
             console.pasteRackState();
         },
         "Paste gagal; rack mungkin berubah sebagian: "},
        {"PASTE CHANNEL",
         [&]
         {
             // A channel paste needs a source of the same kind, so the copy is taken from the
             // neighbouring input, index 5. Its rack is then replaced by the bus's five records
             // with the failing fifth.
             select (target - 1, 0);
             console.copyChannel();
             auto* channel = m.clipboards.channel.getDynamicObject();
             channel->setProperty ("rack", withFailingFifth (console.captureStripRack (source)));
             select (target, 0);
             console.pasteClipboard (true);
         },
         "Paste gagal; rack mungkin berubah sebagian. "},
        {"PASTE PLUGIN PRESET",
         [&]
         {
             // A preset holds one plug-in, so here the only plug-in to be made is the one that
             // fails.
             select (source, 4);
             console.copyPreset();
             m.clipboards.preset.getDynamicObject()->setProperty ("id", quadId);
             select (target, 1);
             console.pasteClipboard (false);
         },
         "Paste gagal; rack mungkin berubah sebagian. "},
    };

    // The cases share one target without resetting it, so each also depends on the previous
    // failure having left everything in place.
    for (const auto& c : cases)
    {
        // Holding the pointer keeps the old instance alive, so its address cannot be reused.
        // Equality later proves that the plug-in was kept, not rebuilt with the same settings.
        const auto before = slot (target, 1);
        forgetShown();
        c.fillAndPaste();
        answerYesAndWait();

        // The question was cleared while answering, so a request found here is the error box.
        ASSERT_FALSE (dialogs.requests.empty()) << c.name;
        EXPECT_EQ (shown(), "Native session: " + c.prefix + "Unsupported plugin layout") << c.name;
        EXPECT_EQ (slot (target, 1), before) << c.name;

        // Index 1 is left out because it holds the target's own plug-in. Indexes 0, 2 and 3 would
        // reveal plug-ins made before the failure and then left behind.
        for (int k : {0, 2, 3, 4, 5, 6, 7})
            EXPECT_EQ (slot (target, k), nullptr) << c.name << " slot " << k;

        EXPECT_NEAR (gainOf (slot (target, 1)), 0.3f, 1e-4f) << c.name;
        EXPECT_TRUE (m.strips[target].bypass[1]) << c.name;
        EXPECT_TRUE (engine().mixState.channelSlotBypass[target][1].load()) << c.name;
        EXPECT_EQ (m.sends[target][8].db, -12.0f) << c.name;
        EXPECT_EQ (m.strips[target].fader, 40.0f) << c.name << ": no controls applied";
    }
}

// Linking strip 8 pairs it with strip 9. The plug-in comes from index 3 on the master and must
// land at index 6 on both inputs, which the question calls slot 7.
TEST_F (ConsoleClipboard, pastePluginFillsBothSidesOfALinkedPairWithTheCopiedBypass)
{
    loadAndWait (ids::master, 3, "VelkTestGain");
    setGain (slot (ids::master, 3), 0.65f);
    console.setSlotBypass (ids::master, 3, true);
    select (ids::master, 3);
    console.copyPlugin();

    console.setStereoLink (8, true);
    select (8, 6);
    console.pastePluginState();
    ASSERT_EQ (dialogs.requests.back().message, "Ganti plugin slot 7 pada " + m.strips[8].name + " dan pasangan stereo?");
    dialogs.answer (1);
    dialogs.requests.clear();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !m.rackBusy; }, 15000));

    for (int ch : {8, 9})
    {
        ASSERT_NE (slot (ch, 6), nullptr) << ch;
        EXPECT_NEAR (gainOf (slot (ch, 6)), 0.65f, 1e-4f);
        EXPECT_TRUE (m.strips[(size_t)ch].bypass[6]);
        EXPECT_TRUE (engine().mixState.channelSlotBypass[ch][6].load());
    }

    // Each side needs its own instance; one plug-in shared by both strips would pass the gain and
    // bypass checks above.
    EXPECT_NE (slot (8, 6), slot (9, 6));
    EXPECT_EQ (shown(), "Paste plugin selesai; slot lain dan send tidak berubah.");
}

TEST_F (ConsoleClipboard, aStereoRackCopyFillsThePartnerAndAFailedOneUnlinks)
{
    loadAndWait (0, 0, "VelkTestGain");
    loadAndWait (0, 5, "VelkTestGain");
    setGain (slot (0, 5), 0.7f);
    console.setStereoLink (0, true);
    console.setSlotBypass (0, 5, true);
    // Written directly to the model and the engine instead of through `setSlotBypass`, so that
    // only the partner's side changes on a linked pair.
    m.strips[1].bypass[5] = false; // the partner differs until the copy
    engine().mixState.channelSlotBypass[1][5] = false;
    forgetShown();

    // With `true` the copy asks first and waits for an answer; the later call with `false` starts
    // at once.
    console.copyLinkedRack (0, true);
    ASSERT_EQ (shown(), "Stereo rack copy: Replace all 8 slots on " + m.strips[1].name + " from " + m.strips[0].name + "?");
    answerYesAndWait();

    EXPECT_EQ (shown(), "Stereo rack copied; matching published plugin parameters now linked");
    ASSERT_NE (slot (1, 5), nullptr);
    EXPECT_NE (slot (1, 5), slot (0, 5));
    EXPECT_NEAR (gainOf (slot (1, 5)), 0.7f, 1e-4f);
    EXPECT_TRUE (m.strips[1].bypass[5]);
    EXPECT_TRUE (engine().mixState.channelSlotBypass[1][5].load());

    // A load on a linked input copies the whole rack over without asking.
    loadAndWait (0, 2, "VelkTestGain");
    ASSERT_NE (slot (1, 2), nullptr);
    EXPECT_NE (slot (1, 2), slot (0, 2));
    EXPECT_TRUE (dialogs.pending.empty());

    // The plug-in leaves the scan list: the next copy fails and unlinks.
    {
        // The list is cleared under its lock, and the block ends before the copy starts so that
        // the lock is free by then.
        const juce::ScopedLock sl (engine().getPluginListLock());
        engine().getKnownPlugins().clear();
    }

    const auto partnerBefore = slot (1, 5);
    forgetShown();
    console.copyLinkedRack (0, false);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !m.rackBusy; }, 15000));

    EXPECT_EQ (shown(), "Native session: Rack copy gagal; target mungkin berubah sebagian. Link dihentikan: Plugin missing from scan list");
    // The link is recorded in the model and in the parameter links. Both must be dropped, or
    // parameters would go on following a partner whose rack no longer matches.
    EXPECT_FALSE (m.stereoLinks[0]);
    EXPECT_FALSE (console.stereoParameterLinks().isLinked (0));
    EXPECT_EQ (slot (1, 5), partnerBefore);
    EXPECT_TRUE (console.isEnabled());

    // Unlinked now: nothing to copy, nothing shown.
    forgetShown();
    console.copyLinkedRack (0, true);
    EXPECT_EQ (shown(), "");
}

// The load on strip 0 succeeds and only the copy to strip 1 that follows it fails. The partner
// must then keep both its old plug-in and that plug-in's bypass.
TEST_F (ConsoleClipboard, aLoadOnALinkedInputWhoseCopyFailsLeavesThePartnersBypassAlone)
{
    loadAndWait (1, 3, "VelkTestGain");
    console.setSlotBypass (1, 3, true); // unlinked: the partner alone
    console.setStereoLink (0, true);
    const auto partnerBefore = slot (1, 3);
    forgetShown();

    const auto id = racktest::addToKnownList (engine(), "VelkTestGain");
    const auto list = engine().scannedPluginList();
    // `pickPlugin` takes a one-based entry, so a match at list index 0 gives 1. Zero would mean
    // that the plug-in was not found.
    int n = 0;
    for (int i = 0; i < list.size(); ++i)
        if (list[i]["id"].toString() == id)
            n = i + 1;
    console.pickPlugin (0, 3, list, n);
    // `loadAndWait` would be too late here: the load must still be under way when the list is
    // emptied, so that the failure falls on the copy.
    ASSERT_TRUE (m.rackBusy);

    // The scan list empties while the plug-in is being made: the copy to the
    // partner that follows the load fails.
    {
        const juce::ScopedLock sl (engine().getPluginListLock());
        engine().getKnownPlugins().clear();
    }

    ASSERT_TRUE (velktest::pumpUntil ([&] { return !m.rackBusy; }, 15000));

    EXPECT_EQ (shown(), "Native session: Rack copy gagal; target mungkin berubah sebagian. Link dihentikan: Plugin missing from scan list");
    EXPECT_FALSE (m.stereoLinks[0]);
    ASSERT_NE (slot (0, 3), nullptr);
    // The fresh plug-in is not bypassed. Passing that state on to the partner before the copy had
    // succeeded would switch on the old plug-in there, which the checks below rule out.
    EXPECT_FALSE (m.strips[0].bypass[3]);
    EXPECT_FALSE (engine().mixState.channelSlotBypass[0][3].load());

    EXPECT_EQ (slot (1, 3), partnerBefore);
    EXPECT_TRUE (m.strips[1].bypass[3]) << "the partner's plug-in stays bypassed";
    EXPECT_TRUE (engine().mixState.channelSlotBypass[1][3].load());
}

TEST_F (ConsoleClipboard, copyPasteButtonOffersEachPasteOnlyWhileItsClipboardHoldsAnObject)
{
    loadAndWait (2, 1, "VelkTestGain");
    auto* button = console.getClipboardButton();
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getButtonText(), "COPY / PASTE");
    EXPECT_TRUE (button->isVisible());

    // The menu of the console's own button: ids, texts and which entries are enabled.
    auto openMenu = [&]
    {
        // Cleared first, so a count of one proves that this click opened exactly one menu.
        menus.menus.clear();
        button->onClick();
        EXPECT_EQ (menus.menus.size(), 1u);
        EXPECT_EQ (menus.targets.back(), &console);
        std::vector<std::pair<int, bool>> entries;

        // Entries with id 0 are skipped here, while the list of texts below keeps them; the
        // separator is the empty string between the channel and preset pairs.
        for (const auto& item : menus.menus.back())
            if (item.id != 0)
                entries.emplace_back (item.id, item.enabled);

        juce::StringArray texts;

        for (const auto& item : menus.menus.back())
            texts.add (item.text);

        EXPECT_EQ (texts, juce::StringArray ({"COPY CHANNEL", "PASTE CHANNEL", "", "COPY SELECTED PLUGIN PRESET", "PASTE PLUGIN PRESET"}));
        return entries;
    };

    using Entries = std::vector<std::pair<int, bool>>;
    select (2, 1);
    // The ids are 1 and 2 for copying and pasting a channel, 3 and 4 for a preset. Only the paste
    // entries depend on a clipboard.
    EXPECT_EQ (openMenu(), (Entries{{1, true}, {2, false}, {3, true}, {4, false}})) << "both clipboards empty";

    menus.pick (1);
    EXPECT_TRUE (m.clipboards.channel.isObject()) << "COPY CHANNEL copied nothing";
    EXPECT_EQ (openMenu(), (Entries{{1, true}, {2, true}, {3, true}, {4, false}})) << "channel copied";

    menus.pick (3);
    EXPECT_EQ (m.clipboards.preset["id"].toString(), slot (2, 1)->getPluginDescription().createIdentifierString())
        << "COPY SELECTED PLUGIN PRESET copied another slot";
    EXPECT_EQ (openMenu(), (Entries{{1, true}, {2, true}, {3, true}, {4, true}})) << "both copied";

    // The paste entries reach their operations: each asks before it replaces.
    select (4, 0);
    // Picks from the menu opened by the last check, in which both pastes were enabled.
    menus.pick (4);
    ASSERT_FALSE (dialogs.requests.empty());
    EXPECT_EQ (dialogs.requests.back().message, "Ganti plugin dan preset pada slot target?");
    // 1 is YES, so this answer closes the question without starting a paste that would keep the
    // rack busy for the next step.
    dialogs.answer (2);

    openMenu();
    menus.pick (2);
    EXPECT_EQ (dialogs.requests.back().message,
               "Ganti processing, fader, mute, sends dan rack target? Nama serta patch USB target dipertahankan.");
    dialogs.answer (2);

    // Dismissed, or with the console gone: nothing.
    forgetShown();
    openMenu();
    // JUCE reports 0 when a menu is dismissed without a choice. Both clipboards are full at this
    // point, so a paste run by mistake would raise a question.
    menus.pick (0);
    EXPECT_TRUE (dialogs.requests.empty());
}
