// IMPORT and EXPORT of the MIDI table page, and of the mapping editor, as a
// user meets them: real clicks on the page's buttons, the file chooser as a
// window on the test display, a path typed into it, and the table, the
// settings file and the chosen file read back afterwards.

#include "ComponentSearch.h"
#include "DesktopTools.h"
#include "MidiConsoleFixture.h"
#include "TestSupport.h"
#include "surfaces/midi/MidiMappingFiles.h"
#include "ui/midi/GenericMidiTablePage.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/text/NativeKeyboard.h"
#include "ui/widgets/RoutePanel.h"

#include <cstdlib>

namespace
{
using velktest::findIn;
using TablePage = nativeUI::Console::GenericMidiTablePage;

// JUCE 7.0.5 on Linux opens zenity or kdialog when `which` finds one on PATH,
// else its own dialog box, and asks once per process. Debian 12 with our
// dependencies has neither, while a desktop machine often has zenity: the
// question is asked here with a PATH that holds `which` alone, so every
// machine runs these tests against JUCE's own dialog. Answers whether it did.
bool useJucesOwnChooser()
{
    const auto bin = velktest::testHome().getChildFile ("which-only");

    if (!bin.createDirectory())
        return false;

    const auto which = bin.getChildFile ("which");

    if (!which.exists() && !juce::File (velktest::findInPath ("which")).createSymbolicLink (which, true))
        return false;

    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
    const bool platformDialog = juce::FileChooser::isPlatformDialogAvailable();
    setenv ("PATH", path.toRawUTF8(), 1);
    return !platformDialog;
}

// The rows as the file and the settings hold them, for comparing tables.
juce::String textOf (const std::vector<GenericMidiMapping>& rows)
{
    GenericMidiMappingTable table;
    table.rows = rows;
    return juce::JSON::toString (table.toVar(), true);
}

GenericMidiMapping row (int type, int channel, int number, int action, const juce::String& name)
{
    return velktest::mappingRow (type, channel, number, 107, action, name);
}

bool writeRows (const juce::File& file, const std::vector<GenericMidiMapping>& rows)
{
    GenericMidiMappingTable table;
    table.rows = rows;
    return MidiMappingFiles::write (file, table.toVar());
}

class MidiTableFiles : public velktest::XTouchConsoleTest
{
protected:
    void SetUp() override
    {
        XTouchConsoleTest::SetUp();
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs the test display";
        ASSERT_TRUE (useJucesOwnChooser()) << "the process already chose zenity or kdialog";
        ASSERT_TRUE (documents().createDirectory());
        ASSERT_TRUE (files.createDirectory());

        console.midi.genericMappings.rows = before;
        console.showGenericMidiTable();
        ASSERT_TRUE (velktest::pumpUntil ([this] { return console.getPageWindow()->isShowing(); }, 5000));
        ASSERT_TRUE (settled (*console.getPageWindow(), console.getPageWindow()->getName()));
    }

    void TearDown() override
    {
        // A chooser or warning left open by a failed check.
        while (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            modal->exitModalState (0);

        velktest::pump (100);
        XTouchConsoleTest::TearDown();
    }

    static juce::File documents() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }

    TablePage& page() { return dynamic_cast<TablePage&> (*console.getPageWindow()->getContentComponent()); }
    juce::String status() { return page().getStatusLabel().getText(); }

    // A window shown a moment ago (the chooser, its overwrite warning) may not
    // stand on top under the pointer yet: the click waits until it does.
    static void clickOn (juce::Component& c) { EXPECT_EQ (velktest::clickOnShown (c), "") << c.getName(); }

    static juce::TextButton* buttonIn (juce::Component& root, const juce::String& text)
    {
        return findIn<juce::TextButton> (root, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
    }

    // The chooser window, when one is showing.
    static juce::FileChooserDialogBox* chooser()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)); box != nullptr && box->isShowing())
                return box;

        return nullptr;
    }

    static juce::FileBrowserComponent& browser (juce::FileChooserDialogBox& box)
    {
        auto* b = findIn<juce::FileBrowserComponent> (box, [] (auto&) { return true; });
        EXPECT_NE (b, nullptr);
        return *b;
    }

    // Clicks a page button and waits for its chooser to stand on the display
    // as a window of that title.
    juce::FileChooserDialogBox* open (const juce::String& button, const juce::String& title)
    {
        auto* b = buttonIn (page(), button);

        if (b == nullptr)
        {
            ADD_FAILURE() << "no button " << button;
            return nullptr;
        }

        clickOn (*b);
        return awaitChooser (title);
    }

    static juce::FileChooserDialogBox* awaitChooser (const juce::String& title)
    {
        if (!velktest::pumpUntil ([] { return chooser() != nullptr; }, 10000))
        {
            ADD_FAILURE() << "no chooser " << title;
            return nullptr;
        }

        EXPECT_EQ (chooser()->getName(), title);
        EXPECT_TRUE (settled (*chooser(), title));
        return chooser();
    }

    // The window manager may still move a window that JUCE placed; clicks aim
    // by JUCE's coordinates, so they wait until the display agrees.
    static bool settled (juce::Component& window, const juce::String& title)
    {
        const bool same = velktest::pumpUntil (
            [&]
            {
                const auto id = velktest::findWindow (title);
                return id.isNotEmpty() && velktest::windowBounds (id) == window.getScreenBounds();
            },
            10000);

        if (!same)
            ADD_FAILURE() << title << ": " << window.getScreenBounds().toString() << " on the display at "
                          << velktest::windowBounds (velktest::findWindow (title)).toString();

        velktest::syncMessages();
        return same;
    }

    // Types a path into the chooser's file name box, as a user does.
    static void typeName (juce::FileChooserDialogBox& box, const juce::String& path)
    {
        auto* field = findIn<juce::TextEditor> (browser (box), [] (juce::TextEditor& t) { return !t.isReadOnly(); });
        ASSERT_NE (field, nullptr);
        clickOn (*field);
        ASSERT_TRUE (velktest::pumpUntil ([field] { return field->hasKeyboardFocus (false); }, 3000));
        velktest::runTool ({"xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"});
        velktest::runTool ({"xdotool", "type", "--clearmodifiers", "--delay", "15", path});
        EXPECT_TRUE (velktest::pumpUntil ([field, path] { return field->getText() == path; }, 5000)) << field->getText();
    }

    // Clicks one of the chooser's own buttons ("Open", "Save", "Cancel").
    static void press (juce::FileChooserDialogBox& box, const juce::String& text)
    {
        auto* b = buttonIn (box, text);
        ASSERT_NE (b, nullptr) << text;
        EXPECT_TRUE (velktest::pumpUntil ([b] { return b->isEnabled(); }, 3000)) << text;
        clickOn (*b);
    }

    static bool chooserGone()
    {
        return velktest::pumpUntil (
            [] { return chooser() == nullptr && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 5000);
    }

    // JUCE's overwrite warning over the save chooser.
    static juce::AlertWindow* overwriteWarning()
    {
        auto* modal = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        return modal != nullptr && modal->isShowing() ? modal : nullptr;
    }

    // A button of the mapping editor page. They sit below the fold: the wheel
    // brings them up, as a user scrolls.
    static void pressEditorButton (juce::Component& editor, const juce::String& text)
    {
        auto* b = buttonIn (editor, text);
        ASSERT_NE (b, nullptr) << text;
        auto& view = dynamic_cast<nativeUI::RoutePanel&> (editor).getViewport();
        const auto visible = [&] { return view.getScreenBounds().contains (b->getScreenBounds().getCentre()); };
        const auto centre = view.getScreenBounds().getCentre();

        for (int tries = 0; tries < 20 && !visible(); ++tries)
        {
            velktest::runTool ({"xdotool", "mousemove", juce::String (centre.x), juce::String (centre.y), "click", "--repeat", "3", "5"});
            velktest::pumpUntil (visible, 150);
        }

        ASSERT_TRUE (visible()) << text << " scrolled into view";
        clickOn (*b);
    }

    // With the file name touched, the on-screen keyboard (opened by the page
    // window's KEYBOARD when it is not open yet) leaves the name and the
    // buttons of the chooser free and types keys into the name.
    void typeOnKeyboard (juce::FileChooserDialogBox& box, std::initializer_list<int> keys)
    {
        auto* field = findIn<juce::TextEditor> (browser (box), [] (juce::TextEditor& t) { return !t.isReadOnly(); });
        ASSERT_NE (field, nullptr);
        ASSERT_TRUE (field->hasKeyboardFocus (false));
        console.timerCallback(); // the console's tick sees the focused field

        if (console.getKeyboardWindow() == nullptr || !console.getKeyboardWindow()->isVisible())
        {
            clickOn (console.getPageWindow()->getKeyboardButton());
            ASSERT_TRUE (velktest::pumpUntil ([this] { return console.getKeyboard() != nullptr; }, 5000)) << "KEYBOARD held off";
        }

        ASSERT_EQ (console.getKeyboard()->getTarget(), field);
        auto& keyboardWindow = *console.getKeyboardWindow();
        ASSERT_TRUE (velktest::placedOnDisplay (keyboardWindow, 20000));
        juce::Array<juce::Component*> keep{field};
        keep.addArray (velktest::findAllIn<juce::TextButton> (box, [] (juce::TextButton& b) { return b.isShowing(); }));
        EXPECT_EQ (velktest::hiddenBy (keyboardWindow, keep), "");

        const auto before = field->getText();
        juce::String typed;

        for (int key : keys)
        {
            clickOn (console.getKeyboard()->getKey (key));
            typed << console.getKeyboard()->getKey (key).getButtonText();
        }

        EXPECT_TRUE (velktest::pumpUntil ([&] { return field->getText() == before + typed; }, 5000)) << field->getText();
    }

    juce::String savedMappings() { return juce::JSON::toString (juce::JSON::parse (console.midiConfigFile())["mappings"], true); }

    const std::vector<GenericMidiMapping> before{row (1, 1, 5, 3, "Kick mute"), row (2, 2, 9, 6, "Snare PFL")};
    const juce::File files = velktest::testHome().getChildFile ("mapping files");
};
} // namespace

TEST_F (MidiTableFiles, exportWritesTheTableToTheFileChosenAndWarnsBeforeReplacingOne)
{
    // Offered at first: KORVAN-MIDI.json in Documents, JSON files only.
    auto* box = open ("EXPORT", "Export MIDI");
    ASSERT_NE (box, nullptr);
    auto& b = browser (*box);
    EXPECT_EQ (b.getRoot(), documents());
    EXPECT_EQ (b.getSelectedFile (0), documents().getChildFile ("KORVAN-MIDI.json"));
    EXPECT_TRUE (b.isFileSuitable (files.getChildFile ("a.json")));
    EXPECT_FALSE (b.isFileSuitable (files.getChildFile ("a.txt")));
    press (*box, "Save");
    ASSERT_TRUE (chooserGone());
    EXPECT_EQ (status(), "Exported");
    const auto offered = MidiMappingFiles::readRows (documents().getChildFile ("KORVAN-MIDI.json"));
    ASSERT_TRUE (offered.has_value());
    EXPECT_EQ (textOf (*offered), textOf (before));

    // A typed path.
    const auto chosen = files.getChildFile ("show-desk.json");
    box = open ("EXPORT", "Export MIDI");
    ASSERT_NE (box, nullptr);
    typeName (*box, chosen.getFullPathName());
    press (*box, "Save");
    ASSERT_TRUE (chooserGone());
    EXPECT_EQ (status(), "Exported");
    const auto written = MidiMappingFiles::readRows (chosen);
    ASSERT_TRUE (written.has_value());
    EXPECT_EQ (textOf (*written), textOf (before));
    EXPECT_EQ (textOf (*written), textOf (console.midi.genericMappings.rows));

    // An existing file: the warning's Cancel keeps it and the chooser open;
    // its Overwrite replaces it.
    const auto fileBefore = chosen.loadFileAsString();
    console.midi.genericMappings.rows.push_back (row (1, 3, 20, 1, "Vocal fader"));
    page().refresh();

    for (const auto* answer : {"Cancel", "Overwrite"})
    {
        SCOPED_TRACE (answer);
        box = open ("EXPORT", "Export MIDI");
        ASSERT_NE (box, nullptr);
        typeName (*box, chosen.getFullPathName());
        press (*box, "Save");
        ASSERT_TRUE (velktest::pumpUntil ([] { return overwriteWarning() != nullptr; }, 5000));
        EXPECT_EQ (overwriteWarning()->getName(), "File already exists");
        EXPECT_TRUE (settled (*overwriteWarning(), "File already exists"));

        // JUCE's look grows the box by 50 x 50 after laying it out: handed
        // back by the display at the size it was laid out for, the warning
        // still shows its buttons.
        if (juce::String (answer) == "Cancel")
        {
            auto* warning = overwriteWarning();
            const auto id = velktest::windowIdOf (*warning);
            const int laidOutWidth = warning->getWidth() - 50;
            velktest::runTool ({"xdotool", "windowsize", id, juce::String (laidOutWidth), juce::String (warning->getHeight() - 50)});
            ASSERT_TRUE (velktest::pumpUntil ([&] { return velktest::windowBounds (id).getWidth() != laidOutWidth + 50; }, 5000))
                << "the display kept the warning's size";
            EXPECT_TRUE (velktest::pumpUntil (
                [&] { return velktest::placedOnDisplay (*warning, 100) && velktest::buttonsOutside (*warning).isEmpty(); }, 5000))
                << velktest::buttonsOutside (*warning);
        }

        auto* button = buttonIn (*overwriteWarning(), answer);
        ASSERT_NE (button, nullptr);
        clickOn (*button);

        if (juce::String (answer) == "Cancel")
        {
            ASSERT_TRUE (velktest::pumpUntil ([] { return overwriteWarning() == nullptr; }, 5000));
            EXPECT_NE (chooser(), nullptr) << "the chooser stays for another name";
            EXPECT_EQ (chosen.loadFileAsString(), fileBefore);
            press (*chooser(), "Cancel");
        }

        ASSERT_TRUE (chooserGone()) << (overwriteWarning() != nullptr ? "the warning is still open" : "");
    }

    EXPECT_EQ (status(), "Exported");
    const auto replaced = MidiMappingFiles::readRows (chosen);
    ASSERT_TRUE (replaced.has_value());
    EXPECT_EQ (replaced->size(), 3u);
    EXPECT_EQ (textOf (*replaced), textOf (console.midi.genericMappings.rows));
}

TEST_F (MidiTableFiles, exportIntoAFolderThatCannotBeWrittenSaysSo)
{
    const auto locked = files.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    velktest::dropFileOverrides();
    ASSERT_TRUE (locked.setReadOnly (true));

    auto* box = open ("EXPORT", "Export MIDI");
    ASSERT_NE (box, nullptr);
    typeName (*box, locked.getChildFile ("desk.json").getFullPathName());
    press (*box, "Save");
    ASSERT_TRUE (chooserGone());
    locked.setReadOnly (false);
    EXPECT_EQ (status(), "Export failed");
    EXPECT_FALSE (locked.getChildFile ("desk.json").exists());
    EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "no temporary file left";
}

TEST_F (MidiTableFiles, importOfAValidFileReplacesTheTableAsACommitDoes)
{
    std::vector<GenericMidiMapping> incoming{row (1, 1, 16, 80, "Gain"), row (3, 4, 0, 1, "Bass fader"), row (2, 1, 5, 3, "Kick mute")};
    incoming[0].mode = 2;
    incoming[1].feedback = 1;
    incoming[2].invert = true;
    const auto file = files.getChildFile ("from the other desk.json");
    ASSERT_TRUE (writeRows (file, incoming));

    const auto importFile = [&]
    {
        auto* box = open ("IMPORT", "Import MIDI");
        ASSERT_NE (box, nullptr);
        EXPECT_TRUE (browser (*box).isFileSuitable (file));
        EXPECT_FALSE (browser (*box).isFileSuitable (files.getChildFile ("notes.txt")));
        typeName (*box, file.getFullPathName());
        press (*box, "Open");
        ASSERT_TRUE (chooserGone());
    };

    // A settings file that cannot be written: the old table and flag stay.
    ASSERT_TRUE (dataFolder().createDirectory());
    makeDataFolderReadOnly (true);
    importFile();
    makeDataFolderReadOnly (false);
    EXPECT_EQ (status(), "Save failed; old mapping retained");
    EXPECT_EQ (textOf (console.midi.genericMappings.rows), textOf (before));
    EXPECT_FALSE (console.midi.midiGeneric);

    // Written: the file's rows, in its order, saved, GENERIC on, shown.
    console.midi.genericMappings.learnTarget = 4;
    importFile();
    EXPECT_EQ (status(), "Saved / GENERIC active");
    EXPECT_EQ (textOf (console.midi.genericMappings.rows), textOf (incoming));
    EXPECT_TRUE (console.midi.midiGeneric);
    EXPECT_EQ (console.midi.genericMappings.learnTarget, -1) << "a learn is disarmed";
    EXPECT_EQ (savedMappings(), juce::JSON::toString (juce::JSON::parse (file), true));
    EXPECT_EQ (page().getUpperTable().getNumRows(), 3);
    EXPECT_EQ (page().cellText (1, 1, false), "Bass fader");
    EXPECT_EQ (page().cellText (1, 2, false), "Pitch Bend");
}

TEST_F (MidiTableFiles, importOfAnInvalidFileSaysSoAndKeepsTheTable)
{
    ASSERT_TRUE (console.saveMidiConfig());
    const auto settingsBefore = console.midiConfigFile().loadFileAsString();
    const auto validRow = velktest::midiRow (1, 1, 7, 107, 3);

    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        {"not JSON", "[{\"type\":1,"},
        {"an object, not rows", "{\"mappings\":[" + validRow + "]}"},
        {"two rows on one address", "[" + validRow + "," + velktest::midiRow (1, 1, 7, 107, 6) + "]"},
        {"a fader on a Note", "[" + velktest::midiRow (2, 1, 7, 107, 1) + "]"},
        {"over 1 MB", "[" + validRow + "]" + juce::String::repeatedString (" ", 1048576)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = files.getChildFile ("bad.json");
        ASSERT_TRUE (file.replaceWithText (c.text));
        page().getStatusLabel().setText ("before", juce::dontSendNotification);

        auto* box = open ("IMPORT", "Import MIDI");
        ASSERT_NE (box, nullptr);
        typeName (*box, file.getFullPathName());
        press (*box, "Open");
        ASSERT_TRUE (chooserGone());

        EXPECT_EQ (status(), "Invalid mapping file");
        EXPECT_EQ (textOf (console.midi.genericMappings.rows), textOf (before));
        EXPECT_FALSE (console.midi.midiGeneric);
        EXPECT_EQ (console.midiConfigFile().loadFileAsString(), settingsBefore);
    }
}

TEST_F (MidiTableFiles, cancellingEitherChooserChangesNothing)
{
    const auto valid = files.getChildFile ("valid.json");
    ASSERT_TRUE (valid.replaceWithText ("[" + velktest::midiRow (1, 2, 3, 107, 3) + "]"));
    const auto target = files.getChildFile ("new export.json");
    page().getStatusLabel().setText ("before", juce::dontSendNotification);

    const struct
    {
        const char* button;
        const char* title;
        juce::File typed;
    } cases[] = {{"IMPORT", "Import MIDI", valid}, {"EXPORT", "Export MIDI", target}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button);
        auto* box = open (c.button, c.title);
        ASSERT_NE (box, nullptr);
        typeName (*box, c.typed.getFullPathName());
        press (*box, "Cancel");
        ASSERT_TRUE (chooserGone());
        velktest::syncMessages(); // the chooser's answer has been handled
        EXPECT_EQ (status(), "before");
        EXPECT_EQ (textOf (console.midi.genericMappings.rows), textOf (before));
        EXPECT_FALSE (console.midi.midiGeneric);
        EXPECT_FALSE (console.midiConfigFile().exists());
        EXPECT_FALSE (target.exists());
        EXPECT_FALSE (documents().getChildFile ("KORVAN-MIDI.json").exists());
    }
}

TEST_F (MidiTableFiles, aChooserOutlivesItsPageOnlyWhileThePageWaitsBehindBack)
{
    // A surface or remote action may present another page while the user is
    // still choosing a file.
    std::vector<GenericMidiMapping> incoming{row (1, 2, 3, 107, "Drum mute")};
    const auto valid = files.getChildFile ("valid.json");
    ASSERT_TRUE (writeRows (valid, incoming));

    // Stacked behind BACK, the page still answers its chooser.
    auto* box = open ("IMPORT", "Import MIDI");
    ASSERT_NE (box, nullptr);
    typeName (*box, valid.getFullPathName());
    console.showMidiSurface();
    velktest::syncMessages();
    ASSERT_EQ (console.getPageHistoryTitles().size(), 1);
    ASSERT_EQ (chooser(), box);
    // The new page came to the front; a click on it, held off while the
    // chooser is open, brings the chooser back up.
    velktest::clickAt (console.getPageWindow()->getScreenPosition() + juce::Point<int> (20, 60));
    ASSERT_TRUE (settled (*box, "Import MIDI"));
    press (*box, "Open");
    ASSERT_TRUE (chooserGone());
    EXPECT_EQ (textOf (console.midi.genericMappings.rows), textOf (incoming));
    EXPECT_EQ (savedMappings(), juce::JSON::toString (juce::JSON::parse (valid), true));

    // A root page retires the stacked page: its chooser goes with it.
    console.midi.genericMappings.rows = before;
    console.showGenericMidiTable();
    ASSERT_TRUE (settled (*console.getPageWindow(), console.getPageWindow()->getName()));
    box = open ("IMPORT", "Import MIDI");
    ASSERT_NE (box, nullptr);
    typeName (*box, valid.getFullPathName());
    console.showSetup();
    ASSERT_TRUE (chooserGone());
    EXPECT_TRUE (velktest::pumpUntil ([] { return velktest::findWindow ("Import MIDI").isEmpty(); }, 5000));
    EXPECT_TRUE (console.getPageHistoryTitles().isEmpty());
    EXPECT_EQ (textOf (console.midi.genericMappings.rows), textOf (before));
}

TEST_F (MidiTableFiles, theEditorPagesChoosersExportAndImportTheSameFiles)
{
    console.showGenericMidiAdvanced();
    ASSERT_TRUE (settled (*console.getPageWindow(), "GENERIC MIDI / MAPPING EDITOR"));
    auto& editor = *console.getPageWindow()->getContentComponent();
    auto* status = findIn<juce::Label> (editor, [] (juce::Label& l) { return l.getName() == "status"; });
    ASSERT_NE (status, nullptr);

    const auto pressPageButton = [&] (const juce::String& text) { pressEditorButton (editor, text); };

    const auto exported = files.getChildFile ("editor export.json");
    pressPageButton ("EXPORT MAPPINGS JSON");
    ASSERT_NE (awaitChooser ("Export MIDI mappings"), nullptr);
    typeName (*chooser(), exported.getFullPathName());
    press (*chooser(), "Save");
    ASSERT_TRUE (chooserGone());
    EXPECT_EQ (status->getText(), "Exported");
    const auto written = MidiMappingFiles::readRows (exported);
    ASSERT_TRUE (written.has_value());
    EXPECT_EQ (textOf (*written), textOf (before));

    // Invalid: said in the editor; valid: installed, and the table page opens.
    const auto invalid = files.getChildFile ("broken.json");
    ASSERT_TRUE (invalid.replaceWithText ("[{\"type\":1,"));
    const std::vector<GenericMidiMapping> incoming{row (1, 9, 1, 3, "Choir mute")};
    const auto valid = files.getChildFile ("choir.json");
    ASSERT_TRUE (writeRows (valid, incoming));

    for (const auto& file : {invalid, valid})
    {
        SCOPED_TRACE (file.getFileName());
        pressPageButton ("IMPORT MAPPINGS JSON / replaces current mapping set");
        ASSERT_NE (awaitChooser ("Import MIDI mappings"), nullptr);
        typeName (*chooser(), file.getFullPathName());
        press (*chooser(), "Open");
        ASSERT_TRUE (chooserGone());
        velktest::syncMessages(); // the chooser's answer has been handled

        if (file == invalid)
        {
            EXPECT_EQ (status->getText(), "Invalid mapping file / current mappings retained");
            EXPECT_EQ (textOf (console.midi.genericMappings.rows), textOf (before));
        }
    }

    EXPECT_EQ (textOf (console.midi.genericMappings.rows), textOf (incoming));
    EXPECT_EQ (savedMappings(), juce::JSON::toString (juce::JSON::parse (valid), true));
    EXPECT_TRUE (velktest::pumpUntil (
        [this] { return console.getPageWindow()->getName() == "GENERIC MIDI / INPUT CONTROLS + KORVAN FUNCTIONS"; }, 5000));
}

TEST_F (MidiTableFiles, importAndExportOpenInTheFolderEitherChoseAFileInLast)
{
    const struct
    {
        const char* page;
        std::function<void()> show;
        const char *exportButton, *exportTitle, *importButton, *importTitle;
    } pages[] = {
        {"the table page", [] {}, "EXPORT", "Export MIDI", "IMPORT", "Import MIDI"},
        {"the mapping editor", [this] { console.showGenericMidiAdvanced(); }, "EXPORT MAPPINGS JSON", "Export MIDI mappings",
         "IMPORT MAPPINGS JSON / replaces current mapping set", "Import MIDI mappings"},
    };

    // Before any file is chosen: Documents, and a cancel changes nothing.
    for (const auto& p : pages)
    {
        SCOPED_TRACE (p.page);
        p.show();
        ASSERT_TRUE (settled (*console.getPageWindow(), console.getPageWindow()->getName()));
        juce::File folders[2];
        int i = 0;

        for (const auto& [button, title] : {std::pair (p.exportButton, p.exportTitle), std::pair (p.importButton, p.importTitle)})
        {
            if (auto* table = dynamic_cast<TablePage*> (console.getPageWindow()->getContentComponent()))
                clickOn (*buttonIn (*table, button));
            else
                pressEditorButton (*console.getPageWindow()->getContentComponent(), button);

            auto* box = awaitChooser (title);
            ASSERT_NE (box, nullptr);
            folders[i++] = browser (*box).getRoot();
            press (*box, "Cancel");
            ASSERT_TRUE (chooserGone());
        }

        EXPECT_EQ (folders[0], documents()) << "EXPORT saves into Documents";
        EXPECT_EQ (folders[1], folders[0]) << "IMPORT opens in " << folders[1].getFullPathName();
    }

    // Then both open where a file was chosen last, on either page: one folder
    // up by the chooser's own button, or a path typed in another folder.
    const auto up = documents().getParentDirectory();
    const auto other = velktest::testHome().getChildFile ("other mappings");
    ASSERT_TRUE (other.createDirectory());
    const auto valid = files.getChildFile ("choir.json");
    ASSERT_TRUE (writeRows (valid, {row (1, 9, 1, 3, "Choir mute")}));

    const auto goUp = [] (juce::FileChooserDialogBox& box)
    {
        auto* upButton = findIn<juce::Button> (browser (box), [] (juce::Button& b) { return b.getName() == "up"; });
        ASSERT_NE (upButton, nullptr);
        const auto from = browser (box).getRoot();
        clickOn (*upButton);
        ASSERT_TRUE (velktest::pumpUntil ([&] { return browser (box).getRoot() == from.getParentDirectory(); }, 5000));
    };
    const auto choose = [] (const juce::File& file)
    { return [file] (juce::FileChooserDialogBox& box) { typeName (box, file.getFullPathName()); }; };

    const struct
    {
        const char* what;
        bool onTable, exporting;
        juce::File opensIn;
        std::function<void (juce::FileChooserDialogBox&)> choose; // none: cancelled
        juce::File chosen;
    } steps[] = {
        {"EXPORT saved one folder up", true, true, documents(), goUp, up.getChildFile ("KORVAN-MIDI.json")},
        {"IMPORT from another folder", true, false, up, choose (valid), valid},
        {"EXPORT after it, cancelled", true, true, files, {}, {}},
        {"the editor's IMPORT", false, false, files, {}, {}},
        {"the editor's EXPORT saved in another folder", false, true, files, choose (other.getChildFile ("desk.json")),
         other.getChildFile ("desk.json")},
        {"the editor's IMPORT from another folder", false, false, other, choose (valid), valid},
        {"back on the table page, IMPORT", true, false, files, {}, {}},
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        auto* content = console.getPageWindow()->getContentComponent();

        // The editor's import of a valid file opens the table page itself.
        if (step.onTable)
        {
            if (dynamic_cast<TablePage*> (content) == nullptr)
                console.showGenericMidiTable();
        }
        else if (dynamic_cast<TablePage*> (content) != nullptr)
        {
            console.showGenericMidiAdvanced();
        }

        ASSERT_TRUE (settled (*console.getPageWindow(), console.getPageWindow()->getName()));
        const auto& p = pages[step.onTable ? 0 : 1];
        const juce::String button = step.exporting ? p.exportButton : p.importButton;

        if (step.onTable)
            clickOn (*buttonIn (page(), button));
        else
            pressEditorButton (*console.getPageWindow()->getContentComponent(), button);

        auto* box = awaitChooser (step.exporting ? p.exportTitle : p.importTitle);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (browser (*box).getRoot().getFullPathName(), step.opensIn.getFullPathName());

        if (!step.choose)
        {
            press (*box, "Cancel");
            ASSERT_TRUE (chooserGone());
            continue;
        }

        ASSERT_NO_FATAL_FAILURE (step.choose (*box));
        ASSERT_EQ (browser (*box).getSelectedFile (0).getFullPathName(), step.chosen.getFullPathName());
        press (*box, step.exporting ? "Save" : "Open");
        ASSERT_TRUE (chooserGone());
        velktest::syncMessages(); // the chooser's answer has been handled

        if (step.exporting)
            EXPECT_TRUE (MidiMappingFiles::readRows (step.chosen).has_value()) << "nothing written";
        else
            EXPECT_EQ (textOf (console.midi.genericMappings.rows), textOf (*MidiMappingFiles::readRows (valid))) << "nothing imported";
    }
}

TEST_F (MidiTableFiles, theKeyboardTypesIntoTheFileDialogsOfBothPagesLeavingTheirNamesAndButtonsFree)
{
    const int a = 20, dot = 37, j = 26, s = 21, o = 18, n = 35, b = 34;

    // The table page's IMPORT: the folder typed, the file's name on the keys.
    const std::vector<GenericMidiMapping> incoming{row (1, 4, 8, 3, "Horn mute")};
    ASSERT_TRUE (writeRows (files.getChildFile ("a.json"), incoming));
    auto* box = open ("IMPORT", "Import MIDI");
    ASSERT_NE (box, nullptr);
    typeName (*box, files.getFullPathName() + "/");
    ASSERT_NO_FATAL_FAILURE (typeOnKeyboard (*box, {a, dot, j, s, o, n}));
    press (*box, "Open");
    ASSERT_TRUE (chooserGone());
    EXPECT_EQ (textOf (console.midi.genericMappings.rows), textOf (incoming));

    // The editor page's EXPORT, the keyboard still open and moved aside: it
    // turns to the new dialog's name and stands clear of it again.
    console.showGenericMidiAdvanced();
    ASSERT_TRUE (settled (*console.getPageWindow(), "GENERIC MIDI / MAPPING EDITOR"));
    auto* keyboardWindow = console.getKeyboardWindow();
    keyboardWindow->setTopLeftPosition (0, 700);
    ASSERT_TRUE (velktest::placedOnDisplay (*keyboardWindow));
    pressEditorButton (*console.getPageWindow()->getContentComponent(), "EXPORT MAPPINGS JSON");
    box = awaitChooser ("Export MIDI mappings");
    ASSERT_NE (box, nullptr);
    typeName (*box, files.getFullPathName() + "/");
    ASSERT_NO_FATAL_FAILURE (typeOnKeyboard (*box, {b, dot, j, s, o, n}));
    press (*box, "Save");
    ASSERT_TRUE (chooserGone());
    const auto written = MidiMappingFiles::readRows (files.getChildFile ("b.json"));
    ASSERT_TRUE (written.has_value());
    EXPECT_EQ (textOf (*written), textOf (incoming));
}
