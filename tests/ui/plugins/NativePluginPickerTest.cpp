// The plug-in picker: companies, search, layout and the pick's index.

#include "ui/plugins/NativePluginPicker.h"
#include "ui/text/NativeKeyboard.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using nativeUI::NativePluginPicker;

namespace
{
// The raw pointer is not leaked: the returned var takes a reference to the object and deletes it
// with the last one.
juce::var entry (const juce::String& name, const juce::String& manufacturer, const juce::String& id)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("name", name);
    o->setProperty ("manufacturer", manufacturer);
    o->setProperty ("id", id);
    return juce::var (o);
}

// The order matters to the tests: it is not alphabetical, so expected names show that array order
// is kept within a company. "beta" and "Beta" differ only in case, and two entries have an empty
// manufacturer.
juce::var sampleList()
{
    juce::Array<juce::var> list;
    list.add (entry ("Zeta Comp", "beta", "a"));
    list.add (entry ("Room Verb", "", "b"));
    list.add (entry ("Gate", "Beta", "c"));
    list.add (entry ("Alpha EQ", "alpha", "d"));
    list.add (entry ("Bus Comp", "beta", "e"));
    list.add (entry ("Tape", "", "f"));
    return list;
}

// The picker's visible entries are zero-based indexes into the array it was built from, so the
// same list must be passed here to turn them back into names.
juce::StringArray visibleNames (NativePluginPicker& picker, const juce::var& list)
{
    juce::StringArray names;
    for (int i : picker.getVisible())
        names.add (list[i]["name"].toString());
    return names;
}

// The lookup is case-sensitive, so "beta" and "Beta" select different rows. The selection reaches
// the picker within the call, so its visible entries can be read straight afterwards.
void chooseCompany (NativePluginPicker& picker, const juce::String& company)
{
    picker.getCompanyList().selectRow (picker.getCompanies().indexOf (company));
}

// Hands the click to the picker directly, without a real mouse. The row counts within the filtered
// list, not within the whole array.
void clickRow (NativePluginPicker& picker, int row)
{
    auto& list = picker.getPluginList();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0, &list, &list, now, {}, now, 1,
                              false);
    picker.listBoxItemClicked (row, e);
}
} // namespace

TEST (NativePluginPicker, listsCompaniesCaseFreeSortedWithOtherForNoManufacturer)
{
    const auto list = sampleList();
    NativePluginPicker picker (list, {});

    // Two companies differing only in case stay two entries, next to each other.
    const auto& companies = picker.getCompanies();
    ASSERT_EQ (companies.size(), 4);
    EXPECT_EQ (companies[0], "alpha");
    // Either spelling may come first; only their being neighbours and distinct is checked.
    EXPECT_TRUE (companies[1].equalsIgnoreCase ("beta") && companies[2].equalsIgnoreCase ("beta"));
    EXPECT_NE (companies[1], companies[2]);
    EXPECT_EQ (companies[3], "Other");
    EXPECT_EQ (picker.getWidth(), 760);
    EXPECT_EQ (picker.getHeight(), 520);

    // The first company is selected at once.
    EXPECT_EQ (visibleNames (picker, list).joinIntoString ("|"), "Alpha EQ");

    chooseCompany (picker, "Other");
    EXPECT_EQ (visibleNames (picker, list).joinIntoString ("|"), "Room Verb|Tape");
    chooseCompany (picker, "Beta");
    EXPECT_EQ (visibleNames (picker, list).joinIntoString ("|"), "Gate");
}

TEST (NativePluginPicker, searchIsTrimmedCaseFreeAndClearedByAnotherCompany)
{
    const auto list = sampleList();
    NativePluginPicker picker (list, {});
    chooseCompany (picker, "beta");

    struct Case
    {
        const char* text;
        const char* names;
    };

    // "gate" finds nothing because Gate belongs to "Beta", while "beta" is selected: a search
    // stays within the chosen company.
    const Case cases[] = {{"", "Zeta Comp|Bus Comp"}, {"  comp ", "Zeta Comp|Bus Comp"}, {"BUS", "Bus Comp"}, {"gate", ""}};

    for (const auto& c : cases)
    {
        // Set without a change notification, so the list has to be rebuilt by hand on the next
        // line.
        picker.getSearch().setText (c.text, false);
        picker.rebuildPluginList();
        EXPECT_EQ (visibleNames (picker, list).joinIntoString ("|"), c.names) << c.text;
        EXPECT_EQ (picker.getPluginList().getModel()->getNumRows(), (int)picker.getVisible().size());
    }

    // The search still holds "gate" from the last case; if it stayed, neither entry of "Other"
    // would match.
    chooseCompany (picker, "Other");
    EXPECT_TRUE (picker.getSearch().getText().isEmpty());
    EXPECT_EQ (visibleNames (picker, list).joinIntoString ("|"), "Room Verb|Tape");
}

TEST (NativePluginPicker, emptyListGivesEmptyListsAndOutOfRangeSelectionsAreIgnored)
{
    NativePluginPicker picker (juce::Array<juce::var>(), {});
    EXPECT_TRUE (picker.getCompanies().isEmpty());
    EXPECT_TRUE (picker.getVisible().empty());

    picker.getCompanyList().selectRow (3);
    EXPECT_TRUE (picker.getVisible().empty());
}

TEST (NativePluginPicker, keyboardShortensBothListsBy320)
{
    NativePluginPicker picker (sampleList(), {});
    // In whole numbers third is 253 and right is 273, which leaves 760 - 273 - 10 = 477 for the
    // right column.
    const int w = 760, third = w / 3, right = third + 20;

    EXPECT_EQ (picker.getCompanyList().getBounds(), juce::Rectangle<int> (10, 40, third, 470));
    // Both lists end at y = 510 (40 + 470 and 84 + 426), 10 above the bottom edge.
    EXPECT_EQ (picker.getPluginList().getBounds(), juce::Rectangle<int> (right, 84, w - right - 10, 426));
    EXPECT_EQ (picker.getSearch().getBounds(), juce::Rectangle<int> (right, 40, w - right - 10, 34));
    EXPECT_EQ (picker.getKeyboardButton().getBounds(), juce::Rectangle<int> (w - 110, 6, 100, 28));
    EXPECT_FALSE (picker.getKeyboard().isVisible());

    // The click is delivered through the message loop, so the layout changes only once that has
    // been pumped.
    picker.getKeyboardButton().triggerClick();
    velktest::pump (50);

    // 470 - 320 = 150 and 426 - 320 = 106: both lists now end at 190, 10 above the keyboard's top
    // at 200.
    EXPECT_EQ (picker.getCompanyList().getHeight(), 150);
    EXPECT_EQ (picker.getPluginList().getHeight(), 106);
    EXPECT_TRUE (picker.getKeyboard().isVisible());
    EXPECT_EQ (picker.getKeyboard().getBounds(), juce::Rectangle<int> (0, 200, w, 320));

    // Its keys type into the search, which filters the company's list, once
    // the picker shows (keys reach only a field that shows).
    picker.addToDesktop (0);
    picker.setVisible (true);
    auto* keyboard = dynamic_cast<NativeKeyboard*> (&picker.getKeyboard());
    ASSERT_NE (keyboard, nullptr);
    for (auto key : {"e", "q"})
        keyboard->pressKey (key);
    EXPECT_EQ (picker.getSearch().getText(), "eq");
    // "alpha" is still the selected company, and its one plug-in, "Alpha EQ", matches.
    EXPECT_EQ (picker.getVisible().size(), 1u);
}

TEST (NativePluginPicker, aPickHandsTheOneBasedIndexAfterTheCallOutBoxCloses)
{
    const auto list = sampleList();
    // 0 can stand for no pick yet because picks count from 1.
    int picked = 0;
    auto owned = std::make_unique<NativePluginPicker> (list, [&picked] (int n) { picked = n; });
    // The box takes ownership below and deletes the picker with itself, so this pointer must not
    // be used once the box has closed.
    auto* picker = owned.get();
    chooseCompany (*picker, "Other");

    juce::Component anchor;
    anchor.setBounds (100, 100, 40, 20);
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (owned), {100, 100, 40, 20}, nullptr);
    juce::Component::SafePointer<juce::Component> safeBox (&box);
    velktest::pump (100);

    // Row 1 of "Other" is "Tape", element 5 of the array: index 6.
    clickRow (*picker, 1);
    EXPECT_EQ (picked, 0) << "the pick is posted, not called at once";
    // Waits for both the callback and the box's deletion, which clears the safe pointer.
    EXPECT_TRUE (velktest::pumpUntil ([&] { return picked != 0 && safeBox == nullptr; }, 3000));
    EXPECT_EQ (picked, 6);
}
